#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <vector>

class QAbstractButton;
class QAccessibleInterface;
class QLabel;
class QWidget;

namespace reelkit {

namespace DS {

/// The controls under `root` that Tab stops at, in the order the page is
/// read: a layout's children in their order (grids by row, boxes laid out
/// backwards read forwards), children outside any layout by position, top
/// to bottom then left to right. A focusable control is one stop however
/// many parts it has; scroll areas that hold a page part are passed
/// through, not stopped at. Hidden and disabled controls are left out.
std::vector<QWidget*> tabStops(QWidget* root);

/// Moves the keyboard focus from the stop that holds it to the next (or
/// previous) one of `stops`, round from the last to the first, and
/// scrolls it into view. False when the focus is in none of them.
bool moveFocus(const std::vector<QWidget*>& stops, bool next);

/// Makes the secondary window `window` (help, previews, monitors, sheets)
/// close on Ctrl+W and, unless `escape` is false (a window with an Esc of
/// its own), on an Esc that no control inside it took, as the desktop's own
/// viewers do; from full screen Esc leaves full screen first.
void closeOnKeys(QWidget* window, bool escape = true);

/// Draws an accent ring round whichever control has the keyboard focus,
/// unless the control shows the focus itself (the design's buttons, fields,
/// checks and value controls, and widgets with the property "dsOwnFocus").
/// Once per application; the theme calls it.
void keepFocusVisible();

/// Makes `group` (a section, a slot's card, one of several alike rows) a
/// named group for a screen reader, which says the name as the keyboard
/// enters it, so that alike controls of two groups ("Source" of Sync 1 and
/// of Sync 2) are told apart. An empty name makes it a plain container again.
void nameGroup(QWidget* group, const QString& name);

/// Makes a screen reader name every dropdown by its accessible name (what
/// it sets) and give its choice as its value, as it does any other
/// control, and makes its action on a button, check or radio item do what
/// a click does. Once per application; the theme and nameAfterLabel() call
/// it.
void installReaderSupport();

/// Makes `picker`, a menu button that picks one of its menu's choices
/// and shows it (a camera body, a printer, a text's alignment), heard as a
/// dropdown: named by what it sets (its accessible name) and valued by its
/// choice, which `value` tells when given, else the text its face shows,
/// else the item its menu checks.
void readAsDropdown(QAbstractButton* picker, std::function<QString()> value = {});

/// Does what a screen reader's action asks of `widget` (a click, opening
/// its menu or list) once the reader's call has returned, as a click does
/// after the press: a menu or a modal window opened inside the call runs
/// its own event loop there, and the reader hears nothing until it closes.
/// Nothing happens when `widget` is gone or disabled by then.
void afterReaderCall(QWidget* widget, std::function<void()> act);
/// A click of `button` asked for by a reader: afterReaderCall().
void clickForReader(QAbstractButton* button);

/// The actions a reader may ask of `widget`: its `own`, then, where it
/// takes the keyboard focus, moving the focus to it (a reader's "grab
/// focus" asks for that action by name and fails without it).
QStringList readerActions(const QWidget* widget, QStringList own);
/// Moves the focus to `widget` when `action` asks for that; false for any
/// other action.
bool focusForReader(QWidget* widget, const QString& action);

/// The one child of a dropdown drawn by hand (an accessible of role
/// ComboBox whose Value text is its choice): an item of its list, selected
/// and named by that choice, as the bridge tells a reader a dropdown's
/// choice. Made once per dropdown and gone with it.
QAccessibleInterface* choiceItem(QWidget* dropdown);

/// Makes `button`, which draws itself as a check box or a radio item
/// (`role` QAccessible::CheckBox or RadioButton), heard as one: on when
/// `on` says so, else when it is checked, and a reader's action clicks it.
void readAsChoice(QAbstractButton* button, int role, std::function<bool()> on = {});

/// Makes `button`, one of the two buttons of a stepper, heard with the
/// value it changes after its name ("Increase LNA, 24"), read at each
/// question, so that a reader says what a step did and not only that it
/// went up or down.
void readAsStep(QAbstractButton* button, std::function<QString()> value);

/// Makes `button`, which shows or hides a part of the page (a section's
/// header, an "Options" button), heard as one that expands: expanded
/// while `expanded` says so. Call disclosureChanged() when it shows or
/// hides the part, so that a reader hears it at once.
void readAsDisclosure(QAbstractButton* button, std::function<bool()> expanded);
/// Tells a reader that the part `button` shows or hides has been shown
/// or hidden.
void disclosureChanged(QAbstractButton* button);

/// Makes `pair`, which shows `label` over or beside `value` ("PROJECT"
/// over "None"), one text a screen reader hears as "Project: None", the
/// value read at each question, instead of a run of labels and values.
void readAsPair(QWidget* pair, const QString& label, QLabel* value);
/// The same for a pair whose key is a label of its own, which may change
/// ("With 20% headroom: 1.20 TB"), and that may show several values, heard
/// in their order after the key ("172.8°: 1/50, +0.3 stops"). Any other
/// text the pair shows (a note, a badge) is heard as its description.
void readAsPair(QWidget* pair, QLabel* label, const std::vector<QLabel*>& values);

/// Names the fields and choices inside `control` (itself included) that
/// have neither a name nor a title of their own after the `label` of the
/// row that holds them, so that a screen reader announces "Source", not
/// "text". A button of the control with a title of its own is named by
/// its title and the label ("Browse Source"), as several rows have one.
void nameAfterLabel(QWidget* control, const QString& label);

/// Makes `label`, set beside `control` in a line of its own making (not a
/// row, which does this itself), name it: a screen reader says the label's
/// text as what the control sets ("Verify: Quick", not "Quick").
void labelFor(QLabel* label, QWidget* control);

} // namespace DS

/// What a page offers the keyboard besides Tab: its main action (Run,
/// Verify, Process, Export, Create…) on Ctrl+Return and, where a job runs,
/// its stop action on Esc. A page with several slots adds one of each per
/// slot, with the part of the page the slot covers; the keys then act on
/// the slot that holds the focus, else on the first whose button can act.
/// The buttons' tool tips name the keys. A child object of the page.
class DSPageActions : public QObject {
    Q_OBJECT

public:
    static QKeySequence mainKeys();
    static QKeySequence stopKeys();

    /// The page's actions, made on first use.
    static DSPageActions* of(QWidget* page);
    /// The page's actions; null when it has none.
    static DSPageActions* find(const QWidget* page);

    /// `when`, if given, says whether the button stands for this action
    /// now (one button that reads Scan Now, then Stop, is both in turn).
    void addMain(QAbstractButton* button, QWidget* scope = nullptr,
                 std::function<bool()> when = {});
    void addStop(QAbstractButton* button, QWidget* scope = nullptr,
                 std::function<bool()> when = {});

    /// The button the keys act on now; null when none is shown.
    QAbstractButton* main() const;
    QAbstractButton* stop() const;
    /// Presses that button when it is enabled; false when nothing was pressed.
    bool triggerMain() const;
    bool triggerStop() const;

    /// The tool tip `button` shows: its own, or its title, then the keys.
    QString toolTipFor(const QAbstractButton* button) const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit DSPageActions(QWidget* page);

    struct Entry {
        QPointer<QAbstractButton> button;
        QPointer<QWidget> scope;
        std::function<bool()> when;
    };
    void add(std::vector<Entry>& entries, QAbstractButton* button, QWidget* scope,
             std::function<bool()> when);
    QAbstractButton* resolve(const std::vector<Entry>& entries) const;

    std::vector<Entry> m_main;
    std::vector<Entry> m_stop;
};

} // namespace reelkit
