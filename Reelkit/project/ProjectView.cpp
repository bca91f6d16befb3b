/*
 * Builds the form for the current project and keeps it in step with the view model. The widgets
 * are not the store: an edit of a bound field copies the model's settings, changes one member and
 * hands the copy back, and the model's signals run the refresh methods, which write its state into
 * the widgets. Check boxes and text fields made by the shared helpers are recorded with their
 * member pointers, so one loop for each kind refreshes them. Dates and the day offset go to
 * dedicated view model slots instead. The sections must be built before the first refresh, which
 * dereferences widgets they create.
 */
#include "project/ProjectView.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>

#include "design/DSAdaptiveGrid.h"
#include "design/DSBrowseEditable.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSElidedLabel.h"
#include "design/DSInput.h"
#include "design/DSKeyboard.h"
#include "design/DSPage.h"
#include "design/DSRow.h"
#include "design/DSSection.h"
#include "design/DSSideBySide.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "design/LogView.h"
#include "platform/QtText.h"
#include "project/MultiDateCalendarView.h"
#include "project/ProjectSettings.h"
#include "project/ProjectViewModel.h"
#include "project/StartOffsetStepper.h"

namespace reelkit {
namespace {

using S = ProjectSettings;

// Shared by the rows of the project info section, so that their fields start at the same
// horizontal position.
constexpr int labelWidth = 132;
// Used for both the calendar and the button row under it, so that the buttons line up with the
// calendar's left edge.
constexpr int calendarWidth = 280;

/// A row or column of `children`, `spacing` apart, without margins.
template <class Layout>
QWidget* stack(int spacing, std::initializer_list<QWidget*> children, bool trailingSpace = false) {
    // The holder starts without a parent, and adding the children to its layout makes it their
    // parent. The caller has to place the holder in another layout, which then takes it over
    // together with its children.
    auto* holder = new QWidget;
    auto* layout = new Layout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children)
        layout->addWidget(child);
    // The stretch takes the leftover space, so the children stay together at the start instead of
    // being spread over the full length.
    if (trailingSpace) layout->addStretch(1);
    return holder;
}

QWidget* flexibleSpace() {
    auto* space = new QWidget;
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return space;
}

QLabel* subcardHeading(const QString& text) {
    QFont font = DS::Font::system(11, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    QLabel* heading = DS::makeLabel(text, font, DS::Color::text2());
    heading->setContentsMargins(0, 0, 0, 2);
    return heading;
}

DSSection* section(const QString& label, const QString& icon, int spacing) {
    auto* made = new DSSection(label, {.iconName = icon});
    made->card()->contentLayout()->setSpacing(spacing);
    return made;
}

/// Two sections side by side, each taking half the width.
// Two sections sharing the width equally; where either would have to cut
// its folder names, the second goes under the first.
QWidget* pair(DSSection* left, DSSection* right) {
    auto* row = new DSSideBySide(18);
    row->addWidget(left, 1);
    row->addWidget(right, 1);
    return row;
}


} // namespace

ProjectView::ProjectView(ProjectViewModel& model, QWidget* parent)
    : ProjectView(model, Options{}, parent) {}

ProjectView::ProjectView(ProjectViewModel& model, const Options& options, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_options(options) {
    setWindowTitle(QStringLiteral("Plotwell"));
    setProperty("dsSurface", DS::Color::appBg());
    // Filling the background paints the palette's Window colour, so the flag and the palette
    // change below work as a pair. The palette is copied first because a widget hands out its own
    // only for reading.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::appBg());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_head = new DSPageHead(QStringLiteral("Plotwell"),
                            QStringLiteral("Create the day-folder structure for a new shoot."));
    m_browseOutput = new DSButton(QStringLiteral("Browse Output\u2026"), DSButton::Variant::ghost,
                                  {.iconName = QStringLiteral("folder"), .compact = true});
    connect(m_browseOutput, &DSButton::clicked, &m_model, &ProjectViewModel::browseOutputDirectory);
    m_head->addAction(m_browseOutput);
    m_create = new DSButton(QStringLiteral("Create Project"), DSButton::Variant::primary);
    connect(m_create, &DSButton::clicked, &m_model, &ProjectViewModel::createProject);
    m_head->addAction(m_create);
    DSPageActions::of(this)->addMain(m_create);
    column->addWidget(m_head);

    auto* body = new DSPageBody;
    body->addWidget(buildProjectInfo());
    body->addWidget(buildDateSelection());
    // C++ does not fix which of the two arguments is built first, so the binding lists may fill in
    // either order. That has no effect on refresh, which treats each entry by itself.
    body->addWidget(pair(buildCameraNegative(), buildAudio()));
    body->addWidget(pair(buildTranscodes(), buildDitOutput()));
    body->addWidget(buildActivityLog());
    column->addWidget(body, 1);

    // A settings change runs the full refresh, which ends by calling the two narrower methods.
    // Those also have signals of their own, so progress of a creation or a change of the offset
    // text updates only the widgets concerned.
    connect(&m_model, &ProjectViewModel::settingsChanged, this, &ProjectView::refresh);
    connect(&m_model, &ProjectViewModel::isCreatingChanged, this, &ProjectView::refreshCreating);
    connect(&m_model, &ProjectViewModel::startOffsetTextChanged, this,
            &ProjectView::refreshStartOffsetText);
    // Nothing above has put the model's state into the widgets yet; this call fills them for the
    // first time.
    refresh();
}

ProjectView::~ProjectView() = default;

DSSection* ProjectView::buildProjectInfo() {
    auto* info = section(QStringLiteral("Project Info"), QStringLiteral("info.circle"), 8);
    // Each row gives the caption, the placeholder, the member the field edits and the object name
    // of its input. These fields name no enabling member, so refresh leaves them enabled.
    const struct {
        const char* label;
        const char* placeholder;
        std::string S::*field;
        const char* key;
    } names[] = {
        {"Job Number", "e.g. 2026-058", &S::job, "job"},
        {"Job Name / Client", "Working title", &S::client, "client"},
        {"Production Co.", "Company name", &S::project, "project"},
    };
    for (const auto& name : names) {
        DSRow* row = info->addRow(QString::fromUtf8(name.label), labelWidth);
        DSInput* field = input(QString::fromUtf8(name.placeholder), name.field, name.key);
        field->setMaximumWidth(m_options.nameFieldWidth);
        row->addWidget(field, 1);
        // Takes the width the field cannot use once it reaches its maximum. The field therefore
        // stays next to its label, and the check added to the last row sits at the far end.
        row->addWidget(flexibleSpace());
        // Comparing member pointers picks out the last name row. The check stands there once but
        // governs all three names, as its tooltip says.
        if (name.field == &S::project) {
            DSCheck* uppercase = check(QStringLiteral("UPPERCASE"), &S::autoUppercase,
                                       "auto_uppercase");
            uppercase->setToolTip(QStringLiteral(
                "Write Job Number, Job Name / Client, and Production Co. in UPPERCASE in "
                "generated folder names \u2014 the fields keep what you type"));
            row->addWidget(uppercase);
        }
    }

    // Shortened in the middle so that both the names and the date stay in view.
    auto* preview = new DSElidedLabel;
    preview->setFont(DS::Font::mono());
    preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // With an Ignored width the label's size hint, which depends on its text, no longer counts in
    // the layout. A long folder name is then shortened to the width available instead of widening
    // the page.
    preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // refresh casts this pointer back to DSElidedLabel without a check, so the object stored here
    // must stay of that type.
    m_preview = preview;
    info->addRow(QStringLiteral("Preview"), labelWidth)->addWidget(m_preview, 1);

    m_output = new DSBrowseEditable({.placeholder = QStringLiteral("No directory selected")});
    m_output->setObjectName(QStringLiteral("output_directory"));
    connect(m_output, &DSBrowseEditable::edited, this, [this](const QString& text) {
        // Capturing the text by reference works because edit calls the function before it returns
        // and does not keep it.
        edit([&text](S& s) { s.outputDirectory = text.toStdString(); });
    });
    connect(m_output, &DSBrowseEditable::browseClicked, &m_model,
            &ProjectViewModel::browseOutputDirectory);
    info->addRow(QStringLiteral("Output Directory"), labelWidth)->addWidget(m_output, 1);
    // While Create Project cannot run, what it still needs.
    m_createHint = new DSMutedNote({});
    m_createHint->setObjectName(QStringLiteral("create_hint"));
    info->addWidget(m_createHint);
    return info;
}

DSSection* ProjectView::buildDateSelection() {
    auto* dates = section(QStringLiteral("Date Selection"), QStringLiteral("calendar"), 8);
    m_daysSelected = DS::makeLabel({}, DS::Font::xsmall(), DS::Color::text3());
    dates->addHeadRight(m_daysSelected);

    const ProjectCalendar& calendar = m_model.calendar();
    // The calendar may supply its own notion of today; when that function is empty, the system
    // clock's local date is used. Here the date only serves to find the start of its month.
    const auto today =
        calendar.today ? calendar.today() : localDate(std::chrono::system_clock::now());
    m_calendar = new MultiDateCalendarView(calendar, MultiDateCalendar::startOfMonth(today), 13);
    m_calendar->setFixedWidth(calendarWidth);
    // The selection makes a round trip: the view reports an edit to the model, and refresh later
    // sets the calendar from the model's dateSelection.
    connect(m_calendar, &MultiDateCalendarView::selectionEdited, &m_model,
            &ProjectViewModel::setDateSelection);

    m_today = new DSButton(QStringLiteral("Today"), DSButton::Variant::ghost, {.compact = true});
    connect(m_today, &DSButton::clicked, &m_model, &ProjectViewModel::selectToday);
    m_clearAll =
        new DSButton(QStringLiteral("Clear All"), DSButton::Variant::ghost, {.compact = true});
    connect(m_clearAll, &DSButton::clicked, &m_model, &ProjectViewModel::clearDates);
    QWidget* buttons = stack<QHBoxLayout>(8, {m_today, m_clearAll}, true);
    buttons->setFixedWidth(calendarWidth);

    auto* left = new QWidget;
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(8);
    leftColumn->addWidget(m_calendar, 0, Qt::AlignHCenter);
    leftColumn->addWidget(buttons, 0, Qt::AlignHCenter);
    // Keeps the calendar and its buttons at the top when the option cards beside them are taller.
    leftColumn->addStretch(1);

    auto* right = new QWidget;
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(16);
    rightColumn->addWidget(buildMultiDayCard());
    rightColumn->addWidget(buildDateFormatCard());
    rightColumn->addStretch(1);

    // In a narrow window the option cards go under the calendar.
    auto* content = new DSSideBySide(24);
    content->addWidget(left);
    // Only the right column stretches, since the calendar and its buttons have a fixed width and
    // could not use more.
    content->addWidget(right, 1);
    dates->addWidget(content);
    return dates;
}

QWidget* ProjectView::buildMultiDayCard() {
    auto* card = new DSSubcard;
    card->addWidget(subcardHeading(QStringLiteral("Multi-Day & Numbering")));
    card->addWidget(
        check(QStringLiteral("Use DAYXX_OF_DAYXX format"), &S::dayOfDayFormat, "day_of_day_format"));
    card->addWidget(check(QStringLiteral("Enable numbered subdirectories"), &S::enableNumbering,
                          "enable_numbering"));

    DSCheck* offsetCheck =
        check(QStringLiteral("Starting day offset"), &S::startOffsetEnabled, "start_offset_enabled");
    // The offset has two controls, a text field and a stepper, and each reports to its own slot.
    // The model keeps the field's text apart from the stepper's value, so a half-typed or empty
    // entry can stand in the field while the user is still typing. Both controls follow the same
    // enabling setting in refresh.
    m_offsetField = new DSInput(
        {.placeholder = QStringLiteral("1"), .monospaced = true, .numeric = true, .width = 44});
    m_offsetField->setObjectName(QStringLiteral("start_offset_value"));
    DS::setAccessibleName(m_offsetField, QStringLiteral("Starting day offset"));
    m_offsetField->setToolTip(QStringLiteral("First shoot day this project starts on \u2014 e.g. 5 "
                                             "if you join on day 5, so folders begin at DAY05"));
    connect(m_offsetField, &DSInput::edited, &m_model, &ProjectViewModel::setStartOffsetText);
    // Leaving the field puts the stored number back over whatever was left in it.
    connect(m_offsetField, &DSInput::focusChanged, this, [this](bool focused) {
        if (!focused) m_model.syncStartOffsetText();
    });
    m_offsetStepper = new StartOffsetStepper;
    DS::setAccessibleName(m_offsetStepper, QStringLiteral("Starting day offset"));
    connect(m_offsetStepper, &StartOffsetStepper::edited, &m_model,
            &ProjectViewModel::setStartOffsetStepperValue);
    card->addWidget(stack<QHBoxLayout>(12, {offsetCheck, m_offsetField, m_offsetStepper}, true));
    return card;
}

QWidget* ProjectView::buildDateFormatCard() {
    auto* card = new DSSubcard;
    card->addWidget(subcardHeading(QStringLiteral("Date Format")));
    // The order must match the format and caption arrays in refresh, since both places address a
    // radio by its index alone.
    const ProjectDateFormat formats[] = {ProjectDateFormat::ymd, ProjectDateFormat::mdy,
                                         ProjectDateFormat::dmy};
    for (std::size_t i = 0; i < m_radios.size(); ++i) {
        m_radios[i] = new DSRadio;
        // Gives names such as "date_format_ymd". Passing data() without a length relies on
        // toString returning views of string literals, which end in a null character.
        m_radios[i]->setObjectName(QStringLiteral("date_format_") +
                                   QString::fromUtf8(toString(formats[i]).data()));
        // The format is captured by value, as the loop index and the local array are gone by the
        // time of a click. The handler changes only the setting; refresh then decides for each
        // radio whether it is on.
        connect(m_radios[i], &DSRadio::clicked, this,
                [this, format = formats[i]] { edit([format](S& s) { s.dateFormat = format; }); });
    }
    card->addWidget(stack<QHBoxLayout>(20, {m_radios[0], m_radios[1], m_radios[2]}, true));

    DSCheck* dashes = check(QStringLiteral("Dashes in dates"), &S::dateDashes, "date_dashes");
    dashes->setToolTip(QStringLiteral(
        "Write dates with dash separators, e.g. 2026-08-07 instead of 20260807"));
    DSCheck* prefix = check(QStringLiteral("Date as prefix"), &S::datePrefix, "date_prefix");
    card->addWidget(stack<QHBoxLayout>(20, {dashes, prefix}, true));
    return card;
}

DSSection* ProjectView::buildCameraNegative() {
    auto* negative = section(QStringLiteral("Camera Negative"), QStringLiteral("film"), 10);
    negative->addWidget(check(QStringLiteral("ORIGINAL_CAMERA_NEGATIVE_ONLINE"), &S::origOnline,
                              "orig_online"));
    negative->addWidget(check(QStringLiteral("OCN"), &S::origOcn, "orig_ocn"));
    negative->addWidget(customRow(QStringLiteral("Custom"), &S::origCustom, "orig_custom",
                                  QStringLiteral("name"), &S::customOrig, "custom_orig"));
    return negative;
}

DSSection* ProjectView::buildAudio() {
    auto* audio = section(QStringLiteral("Audio"), QStringLiteral("waveform"), 10);
    audio->addWidget(stack<QHBoxLayout>(
        24,
        {check(QStringLiteral("AUDIO"), &S::audioDefault, "audio_default"),
         check(QStringLiteral("MOS"), &S::audioMos, "audio_mos")},
        true));
    audio->addWidget(customRow(QStringLiteral("Custom"), &S::audioCustom, "audio_custom",
                               QStringLiteral("name"), &S::customAudio, "custom_audio"));
    // The three checks are separate settings and this view does not make them exclude each other,
    // so several can be on at once. The note tells the user which one counts then.
    audio->addWidget(new DSMutedNote(
        QStringLiteral("Priority: AUDIO > MOS > Custom \u2014 only one folder is created.")));
    return audio;
}

DSSection* ProjectView::buildTranscodes() {
    auto* transcodes =
        section(QStringLiteral("Transcodes"), QStringLiteral("rectangle.compress.vertical"), 9);
    // Each format has its own flag, so these can be combined freely, unlike the audio choices.
    transcodes->addWidget(
        check(QStringLiteral("AVID_DNxHD_36_MXF_1080P_OFFLINE"), &S::dnxdh, "dnxdh"));
    transcodes->addWidget(
        check(QStringLiteral("AVID_DNxHR_LB_MXF_1080P_OFFLINE"), &S::dnxhr, "dnxhr"));
    transcodes->addWidget(
        check(QStringLiteral("PRORES_422_PROXY_1080P_OFFLINE"), &S::proresProxy, "prores_proxy"));
    transcodes->addWidget(
        check(QStringLiteral("PRORES_422_LT_1080P_OFFLINE"), &S::proresLt, "prores_lt"));
    transcodes->addWidget(new DSDivider);
    // The first custom row's members and keys carry neither a number nor "enabled", while those of
    // the second and third do. The keys given here become object names and are spelled like the
    // stored ones.
    transcodes->addWidget(customRow(QStringLiteral("Custom 1"), &S::customTranscode,
                                    "custom_transcode", QStringLiteral("prefix"),
                                    &S::customTranscodeValue, "custom_transcode_value"));
    transcodes->addWidget(customRow(QStringLiteral("Custom 2"), &S::customTranscode2Enabled,
                                    "custom_transcode2_enabled", QStringLiteral("prefix"),
                                    &S::customTranscode2Value, "custom_transcode2_value"));
    transcodes->addWidget(customRow(QStringLiteral("Custom 3"), &S::customTranscode3Enabled,
                                    "custom_transcode3_enabled", QStringLiteral("prefix"),
                                    &S::customTranscode3Value, "custom_transcode3_value"));
    return transcodes;
}

DSSection* ProjectView::buildDitOutput() {
    auto* dit =
        section(QStringLiteral("DIT Output"), QStringLiteral("person.badge.shield.checkmark"), 8);
    // Row by row; the eighth cell stays empty, so LUTS stands alone.
    // Two columns where the names fit whole, one on a narrower page.
    auto* grid = new QWidget;
    // The maximum is Qt's largest widget size, so a cell's width has no practical upper limit, and
    // the column count is held to two by maxCount alone.
    auto* cells = new DSAdaptiveGrid(
        {.minimum = 10, .maximum = QWIDGETSIZE_MAX, .spacing = 14, .rowSpacing = 9, .maxCount = 2},
        grid);
    cells->setContentsMargins(0, 0, 14, 0);
    // The order alternates between the columns. With two of them, DOCUMENTS, FRAMING_CHARTS, LOGS
    // and LUTS read down the left side, and RESOLVE_PROJECT, SILVERSTACK_LIBRARY and STILLS down
    // the right.
    const struct {
        const char* label;
        bool S::*field;
        const char* key;
    } subfolders[] = {
        {"DOCUMENTS", &S::documents, "documents"},
        {"RESOLVE_PROJECT", &S::ditResolve, "dit_resolve"},
        {"FRAMING_CHARTS", &S::ditFraming, "dit_framing"},
        {"SILVERSTACK_LIBRARY", &S::silverstack, "silverstack"},
        {"LOGS", &S::ditLogs, "dit_logs"},
        {"STILLS", &S::ditStills, "dit_stills"},
        {"LUTS", &S::ditLuts, "dit_luts"},
    };
    for (int i = 0; i < static_cast<int>(std::size(subfolders)); ++i) {
        const auto& subfolder = subfolders[i];
        cells->addWidget(check(QString::fromUtf8(subfolder.label), subfolder.field, subfolder.key));
    }
    dit->addWidget(grid);
    dit->addWidget(new DSDivider);

    QWidget* customs = stack<QVBoxLayout>(
        9, {customRow(QStringLiteral("Custom 1"), &S::customDit, "custom_dit",
                      QStringLiteral("subfolder"), &S::customDitValue, "custom_dit_value"),
            customRow(QStringLiteral("Custom 2"), &S::customDit2, "custom_dit2",
                      QStringLiteral("subfolder"), &S::customDit2Value, "custom_dit2_value"),
            check(QStringLiteral("Skip DIT root"), &S::skipDitRoot, "skip_dit_root")});
    // The cast holds because stack was instantiated with QVBoxLayout just above. Aligning the
    // layout itself keeps the rows at their preferred width on the left instead of stretching them
    // across the card.
    static_cast<QVBoxLayout*>(customs->layout())->setAlignment(Qt::AlignLeft);
    dit->addWidget(customs);
    return dit;
}

DSSection* ProjectView::buildActivityLog() {
    auto* log = new DSSection(QStringLiteral("Activity Log"),
                              {.iconName = QStringLiteral("text.alignleft"), .cardFlush = true});
    auto* clear =
        new DSButton(QStringLiteral("Clear Log"), DSButton::Variant::ghost, {.compact = true});
    // The button empties the model's own buffer, the same one the panel below is built on, so the
    // view keeps no second copy of the lines.
    connect(clear, &DSButton::clicked, &m_model.log(), &LogBuffer::clear);
    log->addHeadRight(clear);
    m_logPanel = new DSLogPanel(m_model.log());
    m_logPanel->setMinimumHeight(120);
    m_logPanel->setMaximumHeight(200);
    log->addWidget(m_logPanel);
    return log;
}

// Makes a check box tied to one boolean member in both directions: its edits go through edit, and
// the recorded binding lets refresh set it. The list holds a plain pointer, so a check made here
// must not be deleted while refresh can still run.
DSCheck* ProjectView::check(const QString& label, bool S::*field, const char* key) {
    auto* made = new DSCheck(label);
    made->setObjectName(QString::fromUtf8(key));
    connect(made, &DSCheck::edited, this,
            [this, field](bool on) { edit([field, on](S& s) { s.*field = on; }); });
    m_checks.push_back({made, field});
    return made;
}

// The text counterpart of check. A non-null `enabledBy` names the boolean that must be on for the
// field to accept input; with a null pointer the field stays enabled.
DSInput* ProjectView::input(const QString& placeholder, std::string S::*field, const char* key,
                            bool S::*enabledBy) {
    auto* made = new DSInput({.placeholder = placeholder});
    made->setObjectName(QString::fromUtf8(key));
    connect(made, &DSInput::edited, this, [this, field](const QString& text) {
        // The member pointer is copied because the connection outlives this call, while the text
        // is needed only during the edit itself.
        edit([field, &text](S& s) { s.*field = text.toStdString(); });
    });
    m_texts.push_back({made, field, enabledBy});
    return made;
}

// The one boolean serves twice: the check edits it and the field is enabled by it. Ticking "Custom
// 1" changes the setting, and the refresh that follows enables the field beside it, so the two
// widgets need no connection to each other.
QWidget* ProjectView::customRow(const QString& label, bool S::*enabled, const char* enabledKey,
                                const QString& placeholder, std::string S::*value,
                                const char* valueKey) {
    // Named by its check, as the three alike fields are told apart by them.
    QWidget* field = input(placeholder, value, valueKey, enabled);
    DS::nameAfterLabel(field, label + QLatin1Char(' ') + placeholder);
    return stack<QHBoxLayout>(8, {check(label, enabled, enabledKey), field});
}

// The change is made on a copy, and the model receives a whole record through setSettings.
// Starting from the model's current settings each time keeps the other members as they are,
// whichever widget was edited last.
void ProjectView::edit(const std::function<void(ProjectSettings&)>& change) {
    ProjectSettings settings = m_model.settings();
    change(settings);
    m_model.setSettings(settings);
}

void ProjectView::refresh() {
    const ProjectSettings& settings = m_model.settings();
    for (const auto& binding : m_checks)
        binding.check->setOn(settings.*binding.field);
    for (const auto& binding : m_texts) {
        binding.input->setValue(qs(settings.*binding.field));
        // A switched-off name keeps its text, greyed out.
        binding.input->setEnabled(!binding.enabledBy || settings.*binding.enabledBy);
    }
    m_output->setText(qs(settings.outputDirectory));

    // Unreadable stored days still count: they are what the settings hold.
    m_daysSelected->setText(QString::number(settings.selectedDates.size()) +
                            QStringLiteral(" day(s) selected"));
    // Follows the stored strings, not the readable dates, so a list holding only unreadable days
    // can still be cleared.
    m_clearAll->setEnabled(!settings.selectedDates.empty());
    m_calendar->setSelection(m_model.dateSelection());

    // Asks the model for its dates, whereas the count above is taken from the stored strings. The
    // preview is dimmed when the model has none.
    const bool anyDay = !m_model.selectedDates().empty();
    static_cast<DSElidedLabel*>(m_preview)->setFullText(m_model.previewName());
    DS::setTextColor(m_preview, anyDay ? DS::Color::text1() : DS::Color::text3());

    const ProjectDateFormat formats[] = {ProjectDateFormat::ymd, ProjectDateFormat::mdy,
                                         ProjectDateFormat::dmy};
    const char* const plain[] = {"YYYYMMDD", "MMDDYYYY", "DDMMYYYY"};
    const char* const dashed[] = {"YYYY-MM-DD", "MM-DD-YYYY", "DD-MM-YYYY"};
    // The caption follows both settings: the third radio reads "DDMMYYYY", or "DD-MM-YYYY" once
    // dashes are on.
    for (std::size_t i = 0; i < m_radios.size(); ++i) {
        m_radios[i]->setOn(settings.dateFormat == formats[i]);
        const QString label = QString::fromUtf8(settings.dateDashes ? dashed[i] : plain[i]);
        // refresh also runs after edits that leave the captions alone, such as typing a name, so a
        // new layout is requested only when a caption really differs. Its width changes with the
        // dashes, which updateGeometry reports to the layout.
        if (m_radios[i]->text() != label) {
            m_radios[i]->setText(label);
            m_radios[i]->updateGeometry();
        }
    }

    m_offsetField->setEnabled(settings.startOffsetEnabled);
    m_offsetStepper->setEnabled(settings.startOffsetEnabled);
    m_offsetStepper->setValue(m_model.startOffsetStepperValue());
    // Called here as well as from their own signals, because the hint depends on the settings and
    // the offset field has to be filled on the first refresh.
    refreshStartOffsetText();
    refreshCreating();
}

void ProjectView::refreshCreating() {
    m_create->setTitle(m_model.isCreating() ? QStringLiteral("Creating\u2026")
                                            : QStringLiteral("Create Project"));
    // The model alone decides whether the button works; the hint below is worked out separately
    // from the two settings a user can still supply.
    m_create->setEnabled(m_model.canCreate());
    const ProjectSettings& settings = m_model.settings();
    const bool noDays = settings.selectedDates.empty();
    const bool noOutput = settings.outputDirectory.empty();
    QString hint;
    // At most one branch applies. With no days but an output directory set, the second text is
    // chosen; during a creation none is, so the hint stays empty, the note disappears and the
    // tooltip is cleared.
    if (!m_model.isCreating() && noDays && noOutput)
        hint = QStringLiteral(
            "Pick the shooting days in the calendar below and choose an output directory to "
            "preview and create the day folders.");
    else if (!m_model.isCreating() && noDays)
        hint = QStringLiteral(
            "Pick the shooting days in the calendar below to preview and create the day folders.");
    else if (!m_model.isCreating() && noOutput)
        hint = QStringLiteral("Choose an output directory to create the day folders.");
    m_createHint->setText(hint);
    // A hidden widget takes no room in a Qt layout, so the section closes up when there is no
    // hint.
    m_createHint->setVisible(!hint.isEmpty());
    m_create->setToolTip(hint);
}

void ProjectView::refreshStartOffsetText() {
    // Shows the model's text rather than the stored number, so that a refresh caused by another
    // field does not replace an unfinished entry with that number.
    m_offsetField->setValue(m_model.startOffsetText());
}

} // namespace reelkit
