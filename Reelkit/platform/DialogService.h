#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace reelkit {

/// What an open or save panel shows.
struct FilePanelRequest {
    std::string title;
    /// File-name extensions offered, without the dot ("json"); empty for any.
    std::vector<std::string> fileTypes;
    /// The name a save panel suggests.
    std::string suggestedName;
    /// The folder the panel opens in; empty for the platform's choice.
    std::filesystem::path startDirectory;
    /// The title of the panel's confirming button; empty for the platform's.
    std::string acceptTitle;
};

/// A modal alert with buttons in the order given.
struct AlertRequest {
    std::string message;
    std::string informativeText;
    /// One to three titles; the first is the default button, the last the
    /// one Escape presses (the way out). Where a button destroys something,
    /// the way out is the default instead, so that Return keeps what is there.
    std::vector<std::string> buttons;
    /// A warning-style alert.
    bool warning = false;
    /// The index of a button that destroys something; none when nothing does.
    std::optional<std::size_t> destructiveButton;

    /// The button Return presses.
    std::size_t defaultButton() const {
        if (buttons.empty()) return 0;
        return destructiveButton ? buttons.size() - 1 : 0;
    }
};

/// What a text prompt ended with: the button pressed and the field's text.
struct PromptAnswer {
    std::size_t button = 0;
    std::string text;
};

/// File panels and alerts. View models ask through this seam so that tests
/// answer with a scripted choice instead of a modal dialog. Main thread only.
class DialogService {
public:
    virtual ~DialogService() = default;
    /// One existing file; nothing when the user cancels.
    virtual std::optional<std::filesystem::path> chooseFileToOpen(const FilePanelRequest&) = 0;
    /// Several existing files at once; empty when the user cancels. Without
    /// a panel of its own, one file from chooseFileToOpen.
    virtual std::vector<std::filesystem::path> chooseFilesToOpen(const FilePanelRequest& request) {
        if (auto one = chooseFileToOpen(request)) return {std::move(*one)};
        return {};
    }
    /// Existing files and folders together, several at once; empty when
    /// the user cancels. Without a panel of its own, chooseFilesToOpen.
    virtual std::vector<std::filesystem::path> chooseFilesAndFolders(const FilePanelRequest& request) {
        return chooseFilesToOpen(request);
    }
    /// A location to write to; nothing when the user cancels.
    virtual std::optional<std::filesystem::path> chooseFileToSave(const FilePanelRequest&) = 0;
    /// One existing folder; nothing when the user cancels.
    virtual std::optional<std::filesystem::path> chooseFolder(const FilePanelRequest&) = 0;
    /// One existing item, a folder or a file of any type; nothing when the
    /// user cancels.
    virtual std::optional<std::filesystem::path> chooseFileOrFolder(const FilePanelRequest&) = 0;
    /// One or more existing folders, in the panel's order; nothing when the
    /// user cancels.
    virtual std::optional<std::vector<std::filesystem::path>> chooseFolders(const FilePanelRequest& request) {
        auto one = chooseFolder(request);
        if (!one) return std::nullopt;
        return std::vector<std::filesystem::path>{*one};
    }
    /// A modal warning with a message and an informative text.
    virtual void showWarning(const std::string& message, const std::string& informativeText) {
        (void)message;
        (void)informativeText;
    }
    /// The index of the button pressed. Without an answer (no alert can be
    /// shown) the last button, the one that changes nothing.
    virtual std::size_t ask(const AlertRequest& request) {
        return request.buttons.empty() ? 0 : request.buttons.size() - 1;
    }
    /// An alert with a one-line text field holding `text`, focused and
    /// selected, with `placeholder` while empty. The text comes back
    /// untrimmed. Without an answer, the last button.
    virtual PromptAnswer prompt(const AlertRequest& request, const std::string& text, const std::string& placeholder) {
        (void)placeholder;
        return {request.buttons.empty() ? 0 : request.buttons.size() - 1, text};
    }
    /// A modal warning with two buttons, `confirmTitle` first; true when the
    /// user chose it. Without an answer (no panel can be shown) the careful
    /// answer is no.
    virtual bool confirm(const std::string& message, const std::string& informativeText,
                         const std::string& confirmTitle, const std::string& cancelTitle) {
        (void)message;
        (void)informativeText;
        (void)confirmTitle;
        (void)cancelTitle;
        return false;
    }
};

/// The real panels (QFileDialog), modal over the active window.
class QtDialogService final : public DialogService {
public:
    std::optional<std::filesystem::path> chooseFileToOpen(const FilePanelRequest&) override;
    std::vector<std::filesystem::path> chooseFilesToOpen(const FilePanelRequest&) override;
    std::vector<std::filesystem::path> chooseFilesAndFolders(const FilePanelRequest&) override;
    std::optional<std::filesystem::path> chooseFileToSave(const FilePanelRequest&) override;
    std::optional<std::filesystem::path> chooseFolder(const FilePanelRequest&) override;
    std::optional<std::filesystem::path> chooseFileOrFolder(const FilePanelRequest&) override;
    std::optional<std::vector<std::filesystem::path>> chooseFolders(const FilePanelRequest&) override;
    void showWarning(const std::string& message, const std::string& informativeText) override;
    bool confirm(const std::string& message, const std::string& informativeText,
                 const std::string& confirmTitle, const std::string& cancelTitle) override;
    std::size_t ask(const AlertRequest& request) override;
    PromptAnswer prompt(const AlertRequest& request, const std::string& text, const std::string& placeholder) override;
};

} // namespace reelkit
