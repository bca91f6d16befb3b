#pragma once

#include <deque>
#include <optional>

#include "platform/DialogService.h"

namespace reelkit::test {

/// Answers file panels from a queue of scripted choices (nothing = the user
/// cancelled) and records what each panel asked for.
class FakeDialogService final : public DialogService {
public:
    std::deque<std::optional<std::filesystem::path>> answers;
    std::vector<FilePanelRequest> requests;

    std::optional<std::filesystem::path> chooseFileToOpen(const FilePanelRequest& r) override {
        return next(r);
    }
    /// Answers of multi-file panels, taken in order (none left = cancelled);
    /// their requests are in `requests` too.
    std::deque<std::vector<std::filesystem::path>> multiAnswers;
    std::vector<std::filesystem::path> chooseFilesToOpen(const FilePanelRequest& r) override {
        requests.push_back(r);
        if (multiAnswers.empty()) return {};
        auto answer = multiAnswers.front();
        multiAnswers.pop_front();
        return answer;
    }
    std::optional<std::filesystem::path> chooseFileToSave(const FilePanelRequest& r) override {
        return next(r);
    }
    std::optional<std::filesystem::path> chooseFolder(const FilePanelRequest& r) override {
        return next(r);
    }
    /// Requests made through chooseFileOrFolder (they are in `requests` too).
    std::vector<FilePanelRequest> fileOrFolderRequests;
    std::optional<std::filesystem::path> chooseFileOrFolder(const FilePanelRequest& r) override {
        fileOrFolderRequests.push_back(r);
        return next(r);
    }
    /// Answers of chooseFolders, taken first (nothing = cancelled); when none
    /// is left it answers with one folder from `answers`.
    std::deque<std::optional<std::vector<std::filesystem::path>>> folderListAnswers;
    std::optional<std::vector<std::filesystem::path>> chooseFolders(const FilePanelRequest& r) override {
        if (folderListAnswers.empty()) return DialogService::chooseFolders(r);
        requests.push_back(r);
        auto answer = folderListAnswers.front();
        folderListAnswers.pop_front();
        return answer;
    }
    /// Warnings shown, as (message, informative text).
    std::vector<std::pair<std::string, std::string>> warnings;
    void showWarning(const std::string& message, const std::string& informativeText) override {
        warnings.emplace_back(message, informativeText);
    }
    /// Two-button questions asked, as (message, informative text), and the
    /// scripted answers, taken in order (no answer left = the second button).
    std::vector<std::pair<std::string, std::string>> confirmations;
    std::deque<bool> confirmAnswers;
    bool confirm(const std::string& message, const std::string& informativeText, const std::string&,
                 const std::string&) override {
        confirmations.emplace_back(message, informativeText);
        if (confirmAnswers.empty()) return false;
        const bool answer = confirmAnswers.front();
        confirmAnswers.pop_front();
        return answer;
    }

    /// Alerts shown, and the scripted answers: the title of the button to
    /// press, taken in order (none left = the last button, the way out).
    std::vector<AlertRequest> alerts;
    std::deque<std::string> alertAnswers;
    std::size_t ask(const AlertRequest& request) override {
        alerts.push_back(request);
        if (alertAnswers.empty()) return wayOut(request);
        const auto title = alertAnswers.front();
        alertAnswers.pop_front();
        return pressed(request, title);
    }
    /// Scripted answers naming a button the alert or prompt did not have.
    std::vector<std::string> unansweredTitles;

    /// A text prompt as shown: the alert, the field's text as offered and
    /// its placeholder.
    struct ShownPrompt {
        AlertRequest request;
        std::string text;
        std::string placeholder;
    };
    /// Text prompts shown, and the scripted answers, taken in order: a text
    /// is typed and the first button pressed; nothing presses the last
    /// button, the way out (as does running out of answers).
    std::vector<ShownPrompt> prompts;
    std::deque<std::optional<std::string>> promptAnswers;
    PromptAnswer prompt(const AlertRequest& request, const std::string& text, const std::string& placeholder) override {
        prompts.push_back({request, text, placeholder});
        if (promptAnswers.empty()) return {wayOut(request), text};
        auto answer = promptAnswers.front();
        promptAnswers.pop_front();
        if (!answer) return {wayOut(request), text};
        return {0, std::move(*answer)};
    }

private:
    static std::size_t wayOut(const AlertRequest& request) {
        return request.buttons.empty() ? 0 : request.buttons.size() - 1;
    }
    std::size_t pressed(const AlertRequest& request, const std::string& title) {
        for (std::size_t i = 0; i < request.buttons.size(); ++i)
            if (request.buttons[i] == title) return i;
        unansweredTitles.push_back(title);
        return wayOut(request);
    }
    std::optional<std::filesystem::path> next(const FilePanelRequest& request) {
        requests.push_back(request);
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

} // namespace reelkit::test
