#include "platform/QSettingsUserDefaults.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <variant>
#include <unistd.h>

#include <QObject>
#include <QStandardPaths>

#include <fmt/format.h>

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/FileOps.h"
#include "platform/IniText.h"
#include "platform/UTF8Text.h"

namespace reelkit {
namespace {

// Keys are used verbatim: "/" would open a group, "\" is the INI escape.
QString qtText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr char hexDigits[] = "0123456789ABCDEF";

bool isHexDigit(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// A key as QSettings writes it: letters, digits, "_", "-" and "." as they
/// are, "/" as "\", other Latin-1 characters as "%XX", the rest as "%UXXXX"
/// per UTF-16 unit.
std::string escapedKey(const QString& key) {
    std::string out;
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-' || c == '.') {
            out += static_cast<char>(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += hexDigits[c / 16];
            out += hexDigits[c % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hexDigits[(c >> shift) & 0xF];
        }
    }
    return out;
}

/// A value as QSettings writes it. `units` are code points of a text
/// (written as UTF-8) or, for "@ByteArray(…)", single bytes (anything from
/// 0x7F up written as "\xNN"). Quoted when it holds ";", "," or "=", or
/// starts or ends with a blank.
std::string escapedValue(const std::u32string& units, bool bytes) {
    std::string out;
    out.reserve(units.size() + units.size() / 2);
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (const char32_t c : units) {
        if (c == ';' || c == ',' || c == '=') needsQuotes = true;
        if (escapeNextIfDigit && isHexDigit(c)) {
            out += fmt::format("\\x{:x}", static_cast<std::uint32_t>(c));
            continue;
        }
        escapeNextIfDigit = false;
        switch (c) {
        case '\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += static_cast<char>(c);
            break;
        default:
            if (c <= 0x1F || (c >= 0x7F && bytes)) {
                out += fmt::format("\\x{:x}", static_cast<std::uint32_t>(c));
                escapeNextIfDigit = true;
            } else {
                appendUTF8(out, c);
            }
        }
    }
    if (needsQuotes || (!out.empty() && (out.front() == ' ' || out.back() == ' ')))
        out = '"' + out + '"';
    return out;
}

std::u32string codePoints(const QString& text) {
    std::u32string units;
    units.reserve(static_cast<std::size_t>(text.size()));
    for (const char32_t c : text.toUcs4())
        units.push_back(c);
    return units;
}

std::string textValue(std::string_view text) {
    QString value = qtText(text);
    // A text that starts with "@" would read as a typed value.
    if (value.startsWith(QLatin1Char('@'))) value.prepend(QLatin1Char('@'));
    return escapedValue(codePoints(value), false);
}

std::string byteValue(std::string_view bytes) {
    std::u32string units = U"@ByteArray(";
    for (const char byte : bytes)
        units.push_back(static_cast<unsigned char>(byte));
    units.push_back(U')');
    return escapedValue(units, true);
}

/// What stands at a settings path that is not a file.
std::string notAFile(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder, not a file";
    if (S_ISFIFO(mode)) return "it is a named pipe, not a file";
    if (S_ISSOCK(mode)) return "it is a socket, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
    return "it is not a regular file";
}

/// What reading the settings file found: its bytes, or why a file that is
/// there cannot be read; nothing when there is no file.
struct FileRead {
    std::optional<std::string> bytes;
    std::optional<std::string> problem;
};

/// The file at `path`, opened once and read whole from that one descriptor:
/// without waiting, so that a named pipe or a device in the file's place
/// never holds up the start, and never opened again by name, so that what
/// is parsed is what was checked.
FileRead readSettingsFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // No file there, nor can there be one (a file in a folder's place):
        // nothing to keep, and the first save says why it fails.
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return {std::nullopt, std::string(std::strerror(errno))};
    }
    FileRead read;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        read.problem = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        read.problem = notAFile(info.st_mode);
    } else {
        // Read to the end: an I/O error part-way (a network home that went
        // away) must not pass for a shorter file.
        std::string bytes;
        if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                bytes.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got == 0) {
                read.bytes = std::move(bytes);
                break;
            }
            if (errno == EINTR) continue;
            read.problem = std::strerror(errno);
            break;
        }
    }
    ::close(fd);
    return read;
}

std::string iniTextOf(const QSettingsUserDefaults::Values& values) {
    std::string out = "[General]\n";
    for (const auto& [key, entry] : values) {
        std::string value;
        switch (entry->kind) {
        case QSettingsUserDefaults::Entry::Kind::bytes:
            value = byteValue(entry->value);
            break;
        case QSettingsUserDefaults::Entry::Kind::text:
            value = textValue(entry->value);
            break;
        case QSettingsUserDefaults::Entry::Kind::flag:
            value = entry->flag ? "true" : "false";
            break;
        }
        out += escapedKey(qtText(key));
        out += '=';
        out += value;
        out += '\n';
    }
    return out;
}

} // namespace

/// The thread that saves, and what it shares with the store's thread.
struct QSettingsUserDefaults::Writer {
    std::mutex mutex;
    /// Something to save, or the store is going.
    std::condition_variable wake;
    /// Nothing left to save and no save running.
    std::condition_variable idle;
    std::optional<Values> pending;
    bool saving = false;
    bool stopping = false;
    bool failing = false;
    /// What the handlers are still to be told, oldest first: a failure's
    /// reason, or nothing for a save that succeeded after failures.
    std::vector<std::optional<std::string>> untold;
    std::optional<std::string> lastError;
    /// Lives on the store's thread; the tellings posted to it go with it.
    QObject context;
    std::thread thread;
};

QSettingsUserDefaults::QSettingsUserDefaults() : QSettingsUserDefaults(defaultPath().string()) {}

QSettingsUserDefaults::QSettingsUserDefaults(const std::string& path)
    : m_path(path), m_writer(std::make_unique<Writer>()) {
    load();
    m_writer->thread = std::thread([this, writer = m_writer.get()] {
        std::unique_lock lock(writer->mutex);
        for (;;) {
            writer->wake.wait(lock, [&] { return writer->pending || writer->stopping; });
            if (!writer->pending) return;
            const Values values = std::move(*writer->pending);
            writer->pending.reset();
            writer->saving = true;
            lock.unlock();
            std::optional<std::string> error;
            try {
                // The config folder is made on the first save, as QSettings did.
                std::error_code ignored;
                if (m_path.has_parent_path())
                    std::filesystem::create_directories(m_path.parent_path(), ignored);
                const std::string text = iniTextOf(values);
                const std::string_view pieces[] = {text};
                writePiecesAtomically(m_path, pieces, LinkHandling::replaceLink);
            } catch (const std::exception& failure) {
                error = failure.what();
            }
            lock.lock();
            writer->saving = false;
            writer->lastError = error;
            const bool change = error ? !writer->failing : writer->failing;
            writer->failing = error.has_value();
            if (change) {
                writer->untold.push_back(error);
                QMetaObject::invokeMethod(
                    &writer->context, [this] { deliver(); }, Qt::QueuedConnection);
            }
            if (!writer->pending) writer->idle.notify_all();
        }
    });
}

QSettingsUserDefaults::~QSettingsUserDefaults() {
    {
        std::lock_guard lock(m_writer->mutex);
        m_writer->stopping = true;
    }
    m_writer->wake.notify_one();
    m_writer->thread.join();
}

std::filesystem::path QSettingsUserDefaults::defaultPath() {
    // Where QSettings keeps the user's INI file of organisation and
    // application "Reelkit", named without asking a QSettings (making one
    // reads the file, and a named pipe in its place would hold up the
    // start) and with the config folder's own bytes.
    return AppPaths::configHome() / "Reelkit" / "Reelkit.ini";
}

std::optional<std::string> QSettingsUserDefaults::unwritableFolder(const std::filesystem::path& path) {
    const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    // Asked of the folder, or of what stands where it would be made, rather
    // than learnt from a failed save: a save makes its temporary file
    // there, and the instance lock lives there.
    const auto problem = folderWriteProblem(folder);
    if (!problem) return std::nullopt;
    // The folders a person set, or knows by another name, are named so.
    return problem->text([](const std::filesystem::path& at) {
        const auto same = [](const std::filesystem::path& a, const std::filesystem::path& b) {
            return a.lexically_normal() == b.lexically_normal();
        };
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        if (xdg && xdg[0] == '/' && same(xdg, at)) return "the XDG_CONFIG_HOME folder " + at.string();
        if (same(at, AppPaths::home())) return "the home folder " + at.string();
        return at.string();
    });
}

void QSettingsUserDefaults::load() {
    m_unwritable = unwritableFolder(m_path);
    struct stat link {};
    if (::lstat(m_path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(m_path, error);
        if (!error) m_linkTarget = target.string();
    }
    const auto read = readSettingsFile(m_path);
    if (read.problem) {
        m_unreadable = read.problem;
        return;
    }
    if (!read.bytes) return;
    auto parsed = IniText::parse(*read.bytes);
    // A file that does not read as settings (a stray line, a NUL byte) is
    // kept as it is, as an unreadable one is: reading what could be read
    // and saving it would drop the rest.
    if (const auto* error = std::get_if<IniText::Error>(&parsed)) {
        m_unreadable = error->reason;
        return;
    }
    for (auto& setting : std::get<std::vector<IniText::Setting>>(parsed)) {
        const bool bytes = setting.value.kind == IniText::Value::Kind::bytes;
        m_values[std::move(setting.key)] = std::make_shared<const Entry>(
            Entry{bytes ? Entry::Kind::bytes : Entry::Kind::text, std::move(setting.value.value), false});
    }
}

void QSettingsUserDefaults::save() {
    // A file that could not be read is the user's to mend: writing the
    // values in memory would replace everything it holds with defaults.
    if (m_unreadable) return;
    // Said once, across the window, rather than at every change.
    if (m_unwritable) return;
    {
        std::lock_guard lock(m_writer->mutex);
        m_writer->pending = m_values;
    }
    m_writer->wake.notify_one();
}

void QSettingsUserDefaults::flush() {
    {
        std::unique_lock lock(m_writer->mutex);
        m_writer->idle.wait(lock, [&] { return !m_writer->pending && !m_writer->saving; });
    }
    deliver();
}

void QSettingsUserDefaults::deliver() {
    std::vector<std::optional<std::string>> untold;
    {
        std::lock_guard lock(m_writer->mutex);
        untold.swap(m_writer->untold);
        m_lastSaveError = m_writer->lastError;
    }
    for (const auto& failure : untold) {
        if (failure) {
            if (m_onSaveFailure) m_onSaveFailure(*failure);
        } else if (m_onSaveRecovered) {
            m_onSaveRecovered();
        }
    }
}

void QSettingsUserDefaults::setSaveFailureHandler(SaveFailureHandler handler) {
    m_onSaveFailure = std::move(handler);
}

void QSettingsUserDefaults::setSaveRecoveredHandler(SaveRecoveredHandler handler) {
    m_onSaveRecovered = std::move(handler);
}

std::optional<std::string> QSettingsUserDefaults::data(std::string_view key) const {
    const auto it = m_values.find(key);
    if (it == m_values.end() || it->second->kind != Entry::Kind::bytes) return std::nullopt;
    return it->second->value;
}

std::optional<std::string> QSettingsUserDefaults::text(std::string_view key) const {
    const auto it = m_values.find(key);
    if (it == m_values.end() || it->second->kind != Entry::Kind::text) return std::nullopt;
    return it->second->value;
}

std::optional<bool> QSettingsUserDefaults::flag(std::string_view key) const {
    const auto it = m_values.find(key);
    if (it == m_values.end()) return std::nullopt;
    if (it->second->kind == Entry::Kind::flag) return it->second->flag;
    // The INI form keeps flags as the words true and false.
    if (it->second->kind == Entry::Kind::text) {
        if (it->second->value == "true") return true;
        if (it->second->value == "false") return false;
    }
    return std::nullopt;
}

bool QSettingsUserDefaults::contains(std::string_view key) const {
    return m_values.find(key) != m_values.end();
}

std::vector<std::string> QSettingsUserDefaults::keys() const {
    std::vector<std::string> result;
    result.reserve(m_values.size());
    for (const auto& [key, entry] : m_values) result.push_back(key);
    return result;
}

void QSettingsUserDefaults::set(std::string_view key, Entry entry) {
    m_values.insert_or_assign(std::string(key), std::make_shared<const Entry>(std::move(entry)));
    save();
}

void QSettingsUserDefaults::setData(std::string_view key, std::string_view bytes) {
    set(key, Entry{Entry::Kind::bytes, std::string(bytes), false});
}

void QSettingsUserDefaults::setText(std::string_view key, std::string_view text) {
    set(key, Entry{Entry::Kind::text, std::string(text), false});
}

void QSettingsUserDefaults::setFlag(std::string_view key, bool value) {
    set(key, Entry{Entry::Kind::flag, {}, value});
}

void QSettingsUserDefaults::remove(std::string_view key) {
    const auto it = m_values.find(key);
    if (it == m_values.end()) return;
    m_values.erase(it);
    save();
}

std::optional<std::string> QSettingsUserDefaults::filePath() const { return m_path.string(); }

} // namespace reelkit
