#pragma once

#include <QLineEdit>

namespace reelkit {

/// A small right-aligned field for a TCP port number, shown in the user's
/// locale without digit grouping. Committing (Return or leaving the field)
/// text that reads as a whole number sets the port and emits `edited`; any
/// other text, an empty field included, puts the current port back. No
/// range is enforced: the settings that own the port check it.
class DSPortField : public QLineEdit {
    Q_OBJECT

public:
    explicit DSPortField(int port = 0, QWidget* parent = nullptr);

    int port() const { return m_port; }
    /// Silent; a value equal to the current port changes nothing.
    void setPort(int port);

Q_SIGNALS:
    void edited(int port);

protected:
    void changeEvent(QEvent* event) override;

private:
    void commit();
    void showPort();

    int m_port;
};

} // namespace reelkit
