// Saved shows: the Projects library, its prompts, ".cardwise" show files and
// the shared step that writes an export where the user chooses.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <QMetaObject>

#include <fmt/format.h>

#include "planner/CardwiseViewModel.h"
#include "platform/AtomicFile.h"
#include "platform/DialogService.h"
#include "platform/UnicodeText.h"
#include "project/ProjectSettings.h"

namespace reelkit {

namespace {

// Stands in for a name when no library show is current: in the suggested name, in exported files
// and in the question about unsaved changes.
const std::string projectsUntitled = "Untitled show";

// Lower case as the full Unicode mapping has it: the simple mapping, except
// that capital I with dot above becomes "i" and a combining dot above.
std::string projectsLowered(std::string_view text) {
    std::string expanded;
    expanded.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // These two bytes are the UTF-8 form of the dotted capital I, and three bytes replace
        // them. Copying the rest byte by byte is sound because 0xC4 is a lead byte in valid UTF-8,
        // so the pair can't match across two characters.
        if (text.substr(at).starts_with("\xC4\xB0")) {
            expanded += "i\xCC\x87";
            at += 2;
        } else {
            expanded += text[at++];
        }
    }
    return UnicodeText::lowerCased(expanded);
}

std::string projectsTrimmed(std::string_view text) { return std::string(UnicodeText::trimmed(text)); }

// The sentence that follows "Couldn't …: ".
std::string projectsReason(const std::exception& error) {
    // The cast lets callers catch std::exception once and still show a file error's own reason,
    // which reads on from the "Couldn't" clause they put in front.
    if (const auto* file = dynamic_cast<const FileError*>(&error)) return file->reason();
    return error.what();
}

// A folder that already exists is no error here. A real failure becomes a FileError, so callers
// report it in the same way as a failed write.
void projectsCreateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw FileError(folder, error.value(), error.message());
}

} // namespace

// A clock supplied by the services wins, which makes the time controllable from outside. The
// system time is cut to whole seconds, so 12.9 s becomes 12 s.
CardwiseViewModel::Time CardwiseViewModel::now() const {
    if (m_services.clock) return m_services.clock();
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

// Returns at once: the folder is read in a job and the result is posted back to projectsListed.
// Callers can't count on m_projects being fresh when this returns, which is why
// rememberLibraryChange updates the list itself first.
void CardwiseViewModel::reloadProjects(bool showMessages) {
    if (!m_projectStore) return;
    // Each request takes the next number and its job carries it along. If listings 4 and 5 are
    // both under way, number 4 is dropped whenever it arrives, because m_listing is already 5.
    const auto listing = ++m_listing;
    // The store is copied and the guard captured by value, so the job doesn't touch the view model
    // while it reads the folder.
    auto job = [store = *m_projectStore, guard = m_listingGuard, listing, showMessages] {
        // The start-up listing (the one whose messages are shown) also
        // clears what saves cut short by an earlier run left in the folder.
        if (showMessages) store.removeInterruptedSaves();
        // Loading comes before the lock, so the mutex isn't held during disk work. The result sits
        // in a shared pointer so that the queued call can carry it without copying the projects.
        auto loaded = std::make_shared<CardwiseProjectStore::LoadResult>(store.load());
        std::lock_guard lock(guard->mutex);
        if (!guard->owner) return;
        // Qt drops the call if the model goes before the main thread runs it.
        QMetaObject::invokeMethod(
            guard->owner,
            [owner = guard->owner, listing, loaded, showMessages] {
                owner->projectsListed(listing, std::move(*loaded), showMessages);
            },
            Qt::QueuedConnection);
    };
    // A launcher from the services replaces the thread pool and decides where and when the job
    // runs. The result still arrives through the queued call.
    if (m_services.launch)
        m_services.launch(std::move(job));
    else
        m_listingThreads.start(std::move(job));
}

void CardwiseViewModel::projectsListed(std::uint64_t listing, CardwiseProjectStore::LoadResult loaded,
                                       bool showMessages) {
    // A later listing is on its way and knows of every change since.
    if (listing != m_listing) return;
    setProjects(std::move(loaded.projects));
    // Messages appear only for a listing that asked for them, and only if no status message is up
    // already, so a late listing doesn't wipe out what the user was just told. The projects
    // themselves are set either way.
    if (!showMessages || loaded.messages.empty() || m_statusMessage) return;
    std::string joined;
    for (const auto& message : loaded.messages) {
        if (!joined.empty()) joined += ' ';
        joined += message;
    }
    setStatusMessage(std::move(joined));
}

// Applies one write or deletion to the list in memory; a null project means the file was deleted.
// The work is done on a copy, which setProjects then puts in place, so pointers and references
// into m_projects are stale afterwards.
void CardwiseViewModel::rememberLibraryChange(const std::filesystem::path& file, const CardwiseSavedProject* project) {
    auto projects = m_projects;
    // Removing the old entry by file first makes a repeated save replace it instead of listing the
    // show twice.
    std::erase_if(projects, [&](const CardwiseProjectStore::Listed& listed) { return listed.file == file; });
    if (project) projects.push_back({*project, file});
    // The listing's order: newest first, then by file name.
    std::stable_sort(projects.begin(), projects.end(), [](const auto& a, const auto& b) {
        // Equal times fall back to the file path, so shows saved within the same second keep a
        // fixed order.
        if (a.project.updatedAt != b.project.updatedAt) return a.project.updatedAt > b.project.updatedAt;
        return a.file < b.file;
    });
    // Done before the new listing starts, since saveProject and openProjectFile make the show
    // current straight afterwards and currentProject() has to find it without waiting for the job.
    setProjects(std::move(projects));
    // The folder is listed again for what changed there meanwhile.
    reloadProjects();
}

// Returns a pointer into m_projects, good only until the list is next replaced; copy what is
// needed before a write or delete. Null means that no show is current, or that the current ID
// isn't in the list, for instance before the first listing has arrived.
const CardwiseSavedProject* CardwiseViewModel::currentProject() const {
    if (!m_settings.currentProjectID) return nullptr;
    for (const auto& listed : m_projects)
        if (listed.project.id == *m_settings.currentProjectID) return &listed.project;
    return nullptr;
}

// The tests run in order of authority: the library record if the show is listed, then the file it
// was last saved to, then whether anything differs from a new show.
bool CardwiseViewModel::hasUnsavedChanges() const {
    // A listed show is judged by its library record alone, so exporting it to a file doesn't make
    // its changes count as saved.
    if (const auto* current = currentProject()) return !current->matches(m_settings);
    // A show outside the library lives in the file it was saved to.
    if (m_savedToFile && m_savedToFile->matches(m_settings)) return false;
    if (!m_settings.entries.empty()) return true;
    const auto& project = m_settings.project;
    // A default project is the yardstick, the same value menuNewProject starts from. A field left
    // out of this comparison doesn't count as a change, so one added to CardwiseProject has to be
    // considered here.
    const CardwiseProject fresh;
    return project.projectFPS != fresh.projectFPS || !(project.shows == fresh.shows) ||
           project.headroom != fresh.headroom || project.offloadMBPerSecond != fresh.offloadMBPerSecond ||
           project.verifyPass != fresh.verifyPass || project.fallbackUsableFraction != fresh.fallbackUsableFraction;
}

// Joins job and client with a space and skips blank parts: " Pilot " and "North" give "Pilot
// North", and a blank client leaves "Pilot". The settings callback may be unset or return nothing,
// and then the untitled name is used.
std::string CardwiseViewModel::suggestedProjectName() const {
    if (const auto settings = m_projectSettings ? m_projectSettings() : std::nullopt) {
        std::string name;
        for (const auto* field : {&settings->job, &settings->client}) {
            const auto part = projectsTrimmed(*field);
            if (part.empty()) continue;
            if (!name.empty()) name += ' ';
            name += part;
        }
        if (!name.empty()) return name;
    }
    return projectsUntitled;
}

// Compares without regard to case or to blanks around the candidate, so " pilot " is taken if
// "Pilot" is listed. Passing an ID in excluding lets a show keep its own name, or change just its
// case, while it is renamed.
bool CardwiseViewModel::projectNameTaken(std::string_view name, const std::optional<Uuid>& excluding) const {
    const auto candidate = projectsLowered(projectsTrimmed(name));
    for (const auto& listed : m_projects) {
        if (excluding && listed.project.id == *excluding) continue;
        if (projectsLowered(listed.project.name) == candidate) return true;
    }
    return false;
}

// Takes a snapshot of the current inputs without touching disk. The caller's ID decides what a
// later write does: an existing ID replaces that show's file, and a random one makes a new show.
CardwiseSavedProject CardwiseViewModel::recordOfInputs(const Uuid& id, std::string name, Time createdAt,
                                                       Time now) const {
    CardwiseSavedProject record;
    record.id = id;
    record.name = std::move(name);
    record.createdAt = createdAt;
    record.updatedAt = now;
    record.project = m_settings.project;
    record.entries = m_settings.entries;
    record.viewMode = m_settings.viewMode;
    record.cameraNaming = m_settings.cameraNaming;
    return record;
}

// Writes one record to the library and updates the list. On failure it sets the status message
// itself and returns false, so callers just stop and add no message of their own.
bool CardwiseViewModel::writeProject(const CardwiseSavedProject& project) {
    if (!m_projectStore) {
        setStatusMessage("Couldn't save " + project.name + ": there is no data folder for the Projects library.");
        return false;
    }
    try {
        // Encoding comes first because it throws for a show over the limit; at this point the
        // folder and the previously saved file are still untouched.
        const auto bytes = m_projectStore->encodeWithinLimit(project);
        projectsCreateFolder(m_projectStore->directory());
        m_projectStore->removeInterruptedSaves();
        writeFileAtomically(m_projectStore->fileFor(project.id), bytes);
    } catch (const std::exception& error) {
        setStatusMessage("Couldn't save " + project.name + ": " + projectsReason(error));
        return false;
    }
    // Reached only after the write succeeded, so the list doesn't show a save that failed. It
    // replaces m_projects, so callers shouldn't use a pointer from currentProject() after this
    // method returns.
    rememberLibraryChange(m_projectStore->fileFor(project.id), &project);
    return true;
}

// Without a name it overwrites the current show; with a name, or with no current show, it creates
// a new one. It doesn't check whether the name is in use: askProjectName does that for the menu
// commands.
bool CardwiseViewModel::saveProject(const std::optional<std::string>& name, Time now) {
    const auto* current = currentProject();
    if (!name && current) {
        // Copies the ID, name and creation date before writeProject replaces the list that current
        // points into. Keeping them makes this an update of the same file.
        const auto record = recordOfInputs(current->id, current->name, current->createdAt, now);
        if (!writeProject(record)) return false;
        setStatusMessage("Saved " + record.name + ".");
        return true;
    }
    const auto trimmed = projectsTrimmed(name ? *name : suggestedProjectName());
    // A name of blanks alone is refused without a status message.
    if (trimmed.empty()) return false;
    const auto record = recordOfInputs(Uuid::random(), trimmed, now, now);
    if (!writeProject(record)) return false;
    // The new show becomes current only once it is on disk, so a failed save leaves the earlier
    // show current.
    auto settings = m_settings;
    settings.currentProjectID = record.id;
    setSettings(settings);
    setStatusMessage("Saved " + trimmed + ".");
    return true;
}

bool CardwiseViewModel::renameProject(std::string_view name, Time now) {
    const auto* current = currentProject();
    const auto trimmed = projectsTrimmed(name);
    if (!current || trimmed.empty()) return false;
    // Starts from the stored record, not from the inputs on screen, so a rename doesn't save
    // pending edits along with the new name.
    auto record = *current;
    record.name = trimmed;
    record.updatedAt = now;
    if (!writeProject(record)) return false;
    setStatusMessage("Renamed to " + trimmed + ".");
    return true;
}

// Replaces the show's own fields and keeps the other settings as they are. It overwrites the
// present inputs without asking, so a caller that wants to offer a save has to call
// resolveUnsavedChanges first.
void CardwiseViewModel::loadProject(const CardwiseSavedProject& project) {
    auto settings = m_settings;
    settings.project = project.project;
    settings.entries = project.entries;
    settings.viewMode = project.viewMode;
    settings.cameraNaming = project.cameraNaming;
    settings.currentProjectID = project.id;
    setSettings(settings);
    // Runs after setSettings so that it works on the entries just loaded and not on those of the
    // previous show.
    upgradeKeysWithoutMode();
}

// An ID that isn't in the list is ignored, with no message and no change to the open show.
void CardwiseViewModel::openProject(const Uuid& id) {
    for (const auto& listed : m_projects)
        if (listed.project.id == id) {
            const auto project = listed.project;  // the list may be replaced while loading
            loadProject(project);
            setStatusMessage("Opened " + project.name + ".");
            return;
        }
}

void CardwiseViewModel::deleteCurrentProject() {
    const auto* current = currentProject();
    if (!current || !m_projectStore) return;
    // Copied now because the messages need the name after the list has been replaced and current
    // points nowhere.
    const auto name = current->name;
    // Matched by address: current points into this same list, so the search finds its entry and
    // needs no test for the end.
    const auto listed = std::find_if(m_projects.begin(), m_projects.end(),
                                     [&](const auto& item) { return &item.project == current; });
    try {
        m_projectStore->remove(*listed);
    } catch (const std::exception& error) {
        setStatusMessage("Couldn't delete " + name + ": " + projectsReason(error));
        return;
    }
    // Copied before the list is replaced, as the iterator doesn't survive that.
    const auto file = listed->file;
    auto settings = m_settings;
    // Only the link to the library goes; project and entries stay in the settings. From here
    // hasUnsavedChanges judges the show as one outside the library.
    settings.currentProjectID.reset();
    setSettings(settings);
    rememberLibraryChange(file, nullptr);
    setStatusMessage("Deleted " + name + ". The show is still open, unsaved.");
}

// An exported library show keeps its ID, and openProjectFile uses that to recognise it. A show
// outside the library gets a random ID. Throws if the encoded show is over the limit.
std::string CardwiseViewModel::projectFileData(Time now) const {
    const auto* current = currentProject();
    const auto record = current ? recordOfInputs(current->id, current->name, current->createdAt, now)
                                : recordOfInputs(Uuid::random(), projectsUntitled, now, now);
    // Held to the library's limit as well: the file must open again.
    return CardwiseProjectStore::encodeWithinLimit(record, showFileLimit());
}

// Reads a show and ends in one of three ways: a bad file throws and leaves the open show alone, a
// known ID loads over the inputs without writing, and an unknown ID is written to the library and
// then loaded. The caller words the exceptions.
void CardwiseViewModel::openProjectFile(std::string_view data, const std::string& fileName, Time now) {
    // The reader's reason, for the file: "it nests deeper than 64 levels"
    // is a file that is JSON, just not one a show could be.
    std::string whyNot;
    const auto json = parseJson(data, &whyNot);
    if (!json) {
        // Drops the reader's "it " so that the reason fits after "The file": "it nests deeper than
        // 64 levels" becomes "The file nests deeper than 64 levels."
        if (whyNot.starts_with("it ")) whyNot.erase(0, 3);
        throw JsonRecordError("The file " + (whyNot.empty() ? std::string("is not JSON") : whyNot) + ".");
    }
    // Every show file the planner writes names its format: any other JSON
    // object (a label set, a frame-line project) is not a show, and would
    // otherwise open as an empty "Untitled show".
    if (!json->is_object() || !json->contains("format")) throw CardwiseSavedProject::WrongFormat();
    // The id is read as a UUID or refused, and the library file name is
    // built from the parsed value only.
    auto record = CardwiseSavedProject::fromJson(*json, now);
    const bool listed = std::any_of(m_projects.begin(), m_projects.end(),
                                    [&](const auto& item) { return item.project.id == record.id; });
    // The show is already in the library, so its saved file is left alone until the user saves.
    // Where the opened version differs, it counts as unsaved changes.
    if (listed) {
        loadProject(record);
        setStatusMessage("Opened " + fileName + " over the saved " + record.name + " \xE2\x80\x94 save to keep it.");
        return;
    }
    // ENOENT is neither of the two codes that menuOpenProjectFile treats as a refused file, so
    // this text is shown as the reason after "Couldn't open".
    if (!m_projectStore) throw FileError({}, ENOENT, "there is no data folder for the Projects library");
    std::string name = record.name;
    // Numbering starts at 2: if "Pilot" is taken, "Pilot (2)" is tried, then "Pilot (3)". Each try
    // starts again from record.name, so suffixes don't pile up.
    for (int n = 2; projectNameTaken(name, std::nullopt); ++n) {
        const std::string suffix = fmt::format(" ({})", n);
        // Within the length of a show's texts, cut between characters.
        std::string base = record.name;
        std::size_t characters = 0;
        for (std::size_t at = 0; at < base.size(); ++at) {
            // Bytes of the form 10xxxxxx continue a UTF-8 character and aren't counted, so the cut
            // falls at the start of a character.
            if ((static_cast<unsigned char>(base[at]) & 0xC0) == 0x80) continue;
            // The suffix is plain ASCII, so its size is its length in characters. Were the limit
            // 100, " (2)" would take 4 and the base would be cut where its 97th character starts,
            // keeping 96.
            if (++characters + suffix.size() > cardwiseMaxTextCharacters) {
                base.resize(at);
                break;
            }
        }
        name = base + suffix;
    }
    record.name = name;
    record.updatedAt = now;
    // The same order as in writeProject, encoding before anything on disk changes, but here a
    // failure is thrown to the caller instead of becoming a status message.
    const auto bytes = m_projectStore->encodeWithinLimit(record);
    projectsCreateFolder(m_projectStore->directory());
    m_projectStore->removeInterruptedSaves();
    writeFileAtomically(m_projectStore->fileFor(record.id), bytes);
    rememberLibraryChange(m_projectStore->fileFor(record.id), &record);
    // Comes after the list has been updated, so that the ID made current here is already found by
    // currentProject().
    loadProject(record);
    setStatusMessage("Opened " + fileName + " and added " + name + " to Projects.");
}

// True means that the caller may replace the open show. Without a dialog service the question
// can't be asked, so unsaved changes block the action.
bool CardwiseViewModel::resolveUnsavedChanges() {
    if (!hasUnsavedChanges()) return true;
    if (!m_services.dialogs) return false;
    const auto* current = currentProject();
    AlertRequest request;
    request.message = "Save changes to " + (current ? current->name : projectsUntitled) + "?";
    request.informativeText = "Your changes will be lost if you don't save them.";
    request.buttons = {"Save", "Don't Save", "Cancel"};
    // The answer is an index into the buttons above, so their order and these cases have to change
    // together.
    switch (m_services.dialogs->ask(request)) {
    // Choosing Save lets the caller go on only if the save succeeded; a write error or a cancelled
    // name prompt keeps the show open.
    case 0: return current ? saveProject(std::nullopt, now()) : menuSaveProjectAs();
    case 1: return true;
    default: return false;
    }
}

// Repeats the prompt until the name is acceptable or the user cancels, which gives nullopt. After
// a refusal, the typed text comes back as the starting value and the informative text says what
// was wrong with it.
std::optional<std::string> CardwiseViewModel::askProjectName(const std::string& message, std::string informative,
                                                             const std::string& action, std::string value,
                                                             const std::optional<Uuid>& excluding) {
    if (!m_services.dialogs) return std::nullopt;
    for (;;) {
        AlertRequest request;
        request.message = message;
        request.informativeText = informative;
        request.buttons = {action, "Cancel"};
        const auto answer = m_services.dialogs->prompt(request, value, "Show name");
        if (answer.button != 0) return std::nullopt;
        value = projectsTrimmed(answer.text);
        if (value.empty())
            informative = "Enter a name for the show.";
        else if (std::count_if(value.begin(), value.end(),
                               [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }) >
                 static_cast<std::ptrdiff_t>(cardwiseMaxTextCharacters))
            informative = fmt::format("A show's name can be at most {} characters.", cardwiseMaxTextCharacters);
        else if (projectNameTaken(value, excluding))
            informative = "A show named " + value + " already exists. Choose another name.";
        else
            return value;
    }
}

// Resets the show's inputs but keeps the view mode and camera naming, which stay in the copied
// settings.
void CardwiseViewModel::menuNewProject() {
    if (!resolveUnsavedChanges()) return;
    auto settings = m_settings;
    settings.project = CardwiseProject{};
    settings.entries.clear();
    settings.currentProjectID.reset();
    setSettings(settings);
    // Also clears the "Saved" message that the question about unsaved changes may have left, since
    // it concerns the show just closed.
    setStatusMessage(std::nullopt);
}

// Nothing is excluded from the name check, so the current show's own name counts as taken: this
// makes a second show beside it. False on cancel or failure stops resolveUnsavedChanges.
bool CardwiseViewModel::menuSaveProjectAs() {
    const auto* current = currentProject();
    const auto name = askProjectName("Save Show Project", "Save this show's inputs and cameras to the Projects library.",
                                     "Save", current ? current->name + " copy" : suggestedProjectName(), std::nullopt);
    return name && saveProject(*name, now());
}

void CardwiseViewModel::menuRenameProject() {
    const auto* current = currentProject();
    if (!current) return;
    // Passing the show's own ID lets "pilot" become "Pilot" without being refused as a duplicate.
    if (const auto name = askProjectName("Rename Show Project", "", "Rename", current->name, current->id))
        renameProject(*name, now());
}

// The copy takes the inputs as they stand, unsaved edits included, because saveProject with a name
// makes a new record from them. The original's file isn't written.
void CardwiseViewModel::menuDuplicateProject() {
    const auto* current = currentProject();
    if (!current) return;
    const auto informative = "Saves a copy of this show and switches to it; " + current->name +
                             " keeps its last saved version.";
    if (const auto name = askProjectName("Duplicate Show Project", informative, "Duplicate", current->name + " copy",
                                         std::nullopt))
        saveProject(*name, now());
}

// Without a dialog service nothing is deleted, because the deletion can't be confirmed.
void CardwiseViewModel::menuDeleteProject() {
    const auto* current = currentProject();
    if (!current || !m_services.dialogs) return;
    AlertRequest request;
    request.message = "Delete " + current->name + "?";
    request.informativeText = "This removes the saved project from the library. The show stays open, unsaved.";
    request.buttons = {"Delete", "Cancel"};
    request.warning = true;
    request.destructiveButton = 0;
    if (m_services.dialogs->ask(request) == 0) deleteCurrentProject();
}

void CardwiseViewModel::menuSaveProjectToFile() {
    if (!m_services.dialogs) return;
    const auto* current = currentProject();
    FilePanelRequest request;
    request.title = "Save Show Project";
    request.fileTypes = {"cardwise"};
    request.suggestedName = (current ? current->name : projectsUntitled) + ".cardwise";
    const auto file = m_services.dialogs->chooseFileToSave(request);
    if (!file) return;
    AtomicWriteResult written;
    // One reading of the clock serves both the exported record and the one remembered below.
    const auto time = now();
    try {
        written = writeChosenFileAtomically(*file, projectFileData(time));
    } catch (const std::exception& error) {
        setStatusMessage("Couldn't save the show project: " + projectsReason(error));
        return;
    }
    // A listed show stays unsaved until the library holds its inputs.
    setStatusMessage(withHardLinkNote("Show project saved: " + file->string(), *file, written));
    // Only a show outside the library is remembered this way, for hasUnsavedChanges to compare
    // with later inputs. The random ID isn't the one in the file, as the record serves just for
    // that comparison.
    if (!currentProject()) {
        m_savedToFile = recordOfInputs(Uuid::random(), projectsUntitled, time, time);
        Q_EMIT savedToFile();
    }
}

void CardwiseViewModel::menuOpenProjectFile() {
    // The question about unsaved changes comes before the file panel, so a cancel there opens no
    // panel and leaves the show as it was.
    if (!resolveUnsavedChanges() || !m_services.dialogs) return;
    FilePanelRequest request;
    request.title = "Open Show Project";
    request.fileTypes = {"cardwise", "json"};
    const auto file = m_services.dialogs->chooseFileToOpen(request);
    if (!file) return;
    const auto name = file->filename().string();
    // File errors are caught ahead of the general handler, because FileError is itself an
    // exception and the general one would take it first. Both leave a status message.
    try {
        // Read whole on the main thread, so held to a show's size.
        openProjectFile(readUserFile(*file, {showFileLimit(), "a show project"}), name, now());
    } catch (const FileError& error) {
        // A file too large or not a file at all: the sentence says why.
        const bool refused = error.errorNumber() == EFBIG || error.errorNumber() == EINVAL;
        setStatusMessage("Couldn't open " + name + ": " +
                         (refused ? error.what() : projectsReason(error)));
    } catch (const std::exception& error) {
        setStatusMessage("Couldn't open " + name + ": " + projectsReason(error));
    }
}

// Shared by exports of any kind: with kind "Report" the panel is titled "Save Report" and success
// reads "Report saved: " and the path. Cancelling the panel writes nothing and leaves the status
// message alone.
void CardwiseViewModel::save(std::string_view data, const std::string& name, const std::string& kind) {
    if (!m_services.dialogs) return;
    FilePanelRequest request;
    request.title = "Save " + kind;
    request.suggestedName = name;
    const auto file = m_services.dialogs->chooseFileToSave(request);
    if (!file) return;
    AtomicWriteResult written;
    try {
        written = writeChosenFileAtomically(*file, data);
    } catch (const std::exception& error) {
        setStatusMessage("Couldn't save the " + kind + ": " + projectsReason(error));
        return;
    }
    setStatusMessage(withHardLinkNote(kind + " saved: " + file->string(), *file, written));
}

} // namespace reelkit
