#pragma once

#include <QFrame>

class QLabel;

namespace reelkit {

class AppModel;

/// A note across the top of the window's content while saves are failing
/// (the settings, the frame-line autosave): one line per failing save and
/// what it means for the user's edits. It stays until every save succeeds
/// again, so that no edit is lost without a word after the first alert.
/// A settings file that could not be read at start is named first, for the
/// whole run, and so are settings that no lock guards. Hidden while nothing
/// fails. Main thread only.
class SaveFailureNote : public QFrame {
    Q_OBJECT

public:
    /// What the note says under the failures.
    static const QString consequence;

    /// `app` must outlive the note.
    explicit SaveFailureNote(AppModel& app, QWidget* parent = nullptr);

    /// The failures as shown, one per line; empty while hidden.
    QString failureText() const;
    /// Whether the consequence of failing saves is shown under them.
    bool showsConsequence() const;

private:
    void refresh();

    AppModel& m_app;
    QLabel* m_symbol;
    QLabel* m_failures;
    QLabel* m_meaning;
};

} // namespace reelkit
