/*
 * Reaches USB devices through libusb, which is loaded at run time on first use. The backend holds
 * the libusb context and the latest device list; an index into the devices that listDevices
 * reports is what open takes, and the connection it returns owns the device handle. On a
 * connection, claimInterface has to succeed before bulk transfers. Connections must be gone before
 * their backend, because its destructor ends the context their handles belong to. A steady clock
 * for waiting and timing is supplied alongside.
 */
#include "labels/printing/UsbBackend.h"

#include <thread>

#include <libusb.h>

#include "platform/SharedLibrary.h"

namespace reelkit {

namespace {

// libusb, opened when a printer is first looked for rather than with the
// program. Each member is libusb's function of the same name without its
// "libusb_" prefix. Without it the backend does not start, as when libusb
// cannot reach the system's devices.
struct LibusbLibrary {
    // decltype takes just the signature from libusb's header and refers to no symbol, so the
    // program need not be linked against the library.
    decltype(&::libusb_init) init = nullptr;
    decltype(&::libusb_exit) exit = nullptr;
    decltype(&::libusb_get_device_list) get_device_list = nullptr;
    decltype(&::libusb_free_device_list) free_device_list = nullptr;
    decltype(&::libusb_get_device_descriptor) get_device_descriptor = nullptr;
    decltype(&::libusb_open) open = nullptr;
    decltype(&::libusb_close) close = nullptr;
    decltype(&::libusb_get_string_descriptor_ascii) get_string_descriptor_ascii = nullptr;
    decltype(&::libusb_set_auto_detach_kernel_driver) set_auto_detach_kernel_driver = nullptr;
    decltype(&::libusb_claim_interface) claim_interface = nullptr;
    decltype(&::libusb_release_interface) release_interface = nullptr;
    decltype(&::libusb_bulk_transfer) bulk_transfer = nullptr;
    // Set after the last bind; while it is false, none of the pointers above may be called.
    bool ok = false;
};

const LibusbLibrary& libusb() {
    // Initialised once, on the first call, even when threads race for it. The outcome is kept, so
    // a failed load is not tried again while the program runs.
    static const LibusbLibrary loaded = [] {
        LibusbLibrary f;
        SharedLibrary library("libusb-1.0.so.0");
        library.bind(f.init, "libusb_init");
        library.bind(f.exit, "libusb_exit");
        library.bind(f.get_device_list, "libusb_get_device_list");
        library.bind(f.free_device_list, "libusb_free_device_list");
        library.bind(f.get_device_descriptor, "libusb_get_device_descriptor");
        library.bind(f.open, "libusb_open");
        library.bind(f.close, "libusb_close");
        library.bind(f.get_string_descriptor_ascii, "libusb_get_string_descriptor_ascii");
        library.bind(f.set_auto_detach_kernel_driver, "libusb_set_auto_detach_kernel_driver");
        library.bind(f.claim_interface, "libusb_claim_interface");
        library.bind(f.release_interface, "libusb_release_interface");
        library.bind(f.bulk_transfer, "libusb_bulk_transfer");
        f.ok = library.ok();
        return f;
    }();
    return loaded;
}

// Timeouts and unplugged devices get results of their own; other errors, such as a stalled
// endpoint, count as failed.
UsbResult resultOf(int code) {
    switch (code) {
    case LIBUSB_SUCCESS:
        return UsbResult::ok;
    case LIBUSB_ERROR_TIMEOUT:
        return UsbResult::timeout;
    case LIBUSB_ERROR_NO_DEVICE:
        return UsbResult::disconnected;
    default:
        return UsbResult::failed;
    }
}

class LibusbConnection final : public UsbConnection {
public:
    explicit LibusbConnection(libusb_device_handle* handle) : m_handle(handle) {}
    ~LibusbConnection() override {
        // The interface has to be released while the handle is still open, so this comes before
        // close. Interface numbers start at 0, which is why -1 marks that none is claimed.
        if (m_claimed >= 0)
            libusb().release_interface(m_handle, m_claimed);
        libusb().close(m_handle);
    }

    std::optional<std::string> stringDescriptor(std::uint8_t index) override {
        unsigned char buffer[256] = {};
        const int length = libusb().get_string_descriptor_ascii(m_handle, index, buffer, sizeof buffer);
        // libusb returns the number of bytes or a negative error code, so an empty string is
        // reported as absent, like a failed read.
        if (length < 1)
            return std::nullopt;
        return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
    }

    bool claimInterface(int interface) override {
        // usblp gets the printer back when the interface is released, so
        // CUPS keeps working after a print from here.
        libusb().set_auto_detach_kernel_driver(m_handle, 1);
        if (libusb().claim_interface(m_handle, interface) != LIBUSB_SUCCESS)
            return false;
        // Recorded only after success, so the destructor never releases an interface that was not
        // claimed.
        m_claimed = interface;
        return true;
    }

    UsbTransfer bulkOut(std::uint8_t endpoint, const std::vector<std::uint8_t>& data,
                        unsigned timeoutMs) override {
        int transferred = 0;
        // libusb uses one function for both directions and therefore wants a mutable pointer; the
        // endpoint address sets the direction, and an outgoing transfer only reads the data.
        const int code = libusb().bulk_transfer(m_handle, endpoint,
                                              const_cast<unsigned char*>(data.data()),
                                              static_cast<int>(data.size()), &transferred, timeoutMs);
        // A transfer can time out after moving part of the data, so the count is passed on with
        // every result: 4096 of 10000 bytes sent gives timeout with 4096.
        return {resultOf(code), static_cast<std::size_t>(std::max(transferred, 0))};
    }

    UsbTransfer bulkIn(std::uint8_t endpoint, std::vector<std::uint8_t>& buffer,
                       unsigned timeoutMs) override {
        int transferred = 0;
        // The buffer's size, not its capacity, limits the read, so the caller must size it
        // beforehand. It is not shrunk afterwards; only the reported number of leading bytes is
        // new.
        const int code = libusb().bulk_transfer(m_handle, endpoint, buffer.data(),
                                              static_cast<int>(buffer.size()), &transferred,
                                              timeoutMs);
        return {resultOf(code), static_cast<std::size_t>(std::max(transferred, 0))};
    }

private:
    libusb_device_handle* m_handle;
    int m_claimed = -1;
};

class LibusbBackend final : public UsbBackend {
public:
    LibusbBackend() {
        // The order matters: init is a null pointer when loading failed, and || then skips the
        // call. A null context afterwards means "not started".
        if (!libusb().ok || libusb().init(&m_context) != LIBUSB_SUCCESS)
            m_context = nullptr;
    }
    ~LibusbBackend() override {
        // The list goes before the context it came from; the 1 also drops the list's reference to
        // each device.
        if (m_list)
            libusb().free_device_list(m_list, 1);
        if (m_context)
            libusb().exit(m_context);
    }

    bool started() const override { return m_context != nullptr; }

    int listDevices(std::vector<Device>& out) override {
        out.clear();
        m_devices.clear();
        if (!m_context)
            return LIBUSB_ERROR_OTHER;
        // Connections opened from the old list live on, since an open libusb handle keeps its own
        // reference to the device.
        if (m_list) {
            libusb().free_device_list(m_list, 1);
            m_list = nullptr;
        }
        const ssize_t count = libusb().get_device_list(m_context, &m_list);
        if (count < 0 || !m_list) {
            m_list = nullptr;
            return count < 0 ? static_cast<int>(count) : LIBUSB_ERROR_OTHER;
        }
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            // A device with an unreadable descriptor is left out of both vectors, so their indexes
            // keep matching. The return value still counts it: five devices with one unreadable
            // give 5, with four entries in out.
            if (libusb().get_device_descriptor(m_list[i], &descriptor) != LIBUSB_SUCCESS)
                continue;
            out.push_back({descriptor.idVendor, descriptor.idProduct, descriptor.iSerialNumber});
            m_devices.push_back(m_list[i]);
        }
        return static_cast<int>(count);
    }

    std::unique_ptr<UsbConnection> open(std::size_t index) override {
        // The index refers to the latest listDevices call. Before the first one, or after a failed
        // one, the list is empty and every index gives null.
        if (index >= m_devices.size())
            return nullptr;
        libusb_device_handle* handle = nullptr;
        if (libusb().open(m_devices[index], &handle) != LIBUSB_SUCCESS || !handle)
            return nullptr;
        return std::make_unique<LibusbConnection>(handle);
    }

private:
    libusb_context* m_context = nullptr;
    libusb_device** m_list = nullptr;
    std::vector<libusb_device*> m_devices;
};

class SystemUsbClock final : public UsbClock {
public:
    std::chrono::steady_clock::duration now() override {
        // Counted from an arbitrary start, so only differences between two readings mean anything;
        // changes to the system time do not affect them.
        return std::chrono::steady_clock::now().time_since_epoch();
    }
    void sleepFor(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

} // namespace

std::unique_ptr<UsbBackend> makeLibusbBackend() { return std::make_unique<LibusbBackend>(); }

UsbClock& systemUsbClock() {
    // One clock shared by all callers, created on first use and living until the program ends, so
    // the reference can be kept.
    static SystemUsbClock clock;
    return clock;
}

} // namespace reelkit
