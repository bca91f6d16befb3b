#pragma once

#include <QWidget>

#include "core/ModuleID.h"

namespace reelkit {

/// The page of a module that this build does not contain yet: its page
/// head and a note saying so.
class UnbuiltModulePage : public QWidget {
    Q_OBJECT

public:
    explicit UnbuiltModulePage(ModuleID module, QWidget* parent = nullptr);

    /// "<module name> is not in this build."
    static QString noteText(ModuleID module);
};

} // namespace reelkit
