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

    /// Questions asked, and the scripted answers: the title of the button
    /// to press, taken in order (none left = the last button, the way out).
    std::vector<AlertQuestion> questions;
    std::deque<std::string> questionAnswers;
    std::size_t ask(const AlertQuestion& question) override {
        questions.push_back(question);
        const std::size_t wayOut = question.buttons.empty() ? 0 : question.buttons.size() - 1;
        if (questionAnswers.empty()) return wayOut;
        const auto title = questionAnswers.front();
        questionAnswers.pop_front();
        for (std::size_t i = 0; i < question.buttons.size(); ++i)
            if (question.buttons[i] == title) return i;
        unansweredTitles.push_back(title);
        return wayOut;
    }
    /// Scripted answers naming a button the question did not have.
    std::vector<std::string> unansweredTitles;

    /// Text prompts shown, and the scripted answers in order (nothing =
    /// Cancel; none left = Cancel).
    std::vector<TextPrompt> prompts;
    std::deque<std::optional<std::string>> promptAnswers;
    std::optional<std::string> promptForText(const TextPrompt& prompt) override {
        prompts.push_back(prompt);
        if (promptAnswers.empty()) return std::nullopt;
        auto answer = promptAnswers.front();
        promptAnswers.pop_front();
        return answer;
    }

    /// Alerts shown, and the scripted buttons pressed, taken in order (none
    /// left = the last button).
    std::vector<AlertRequest> alerts;
    std::deque<std::size_t> alertAnswers;
    std::size_t ask(const AlertRequest& request) override {
        alerts.push_back(request);
        if (alertAnswers.empty()) return request.buttons.empty() ? 0 : request.buttons.size() - 1;
        const auto answer = alertAnswers.front();
        alertAnswers.pop_front();
        return answer;
    }
    /// Text prompts shown, each with the field's text as offered, and the
    /// scripted answers, taken in order (none left = the last button).
    std::vector<std::pair<AlertRequest, std::string>> alertPrompts;
    std::deque<PromptAnswer> alertPromptAnswers;
    PromptAnswer prompt(const AlertRequest& request, const std::string& text, const std::string&) override {
        alertPrompts.emplace_back(request, text);
        if (alertPromptAnswers.empty()) return {request.buttons.empty() ? 0 : request.buttons.size() - 1, text};
        auto answer = alertPromptAnswers.front();
        alertPromptAnswers.pop_front();
        return answer;
    }

private:
    std::optional<std::filesystem::path> next(const FilePanelRequest& request) {
        requests.push_back(request);
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

} // namespace reelkit::test
