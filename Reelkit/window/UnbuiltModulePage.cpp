#include "window/UnbuiltModulePage.h"

#include <QBoxLayout>

#include "design/DSPage.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "platform/QtText.h"

namespace reelkit {
QString UnbuiltModulePage::noteText(ModuleID module) {
    return QStringLiteral("%1 is not in this build.").arg(qs(displayName(module)));
}

UnbuiltModulePage::UnbuiltModulePage(ModuleID module, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new DSPageHead(qs(displayName(module))));
    auto* body = new DSPageBody;
    body->addWidget(new DSMutedNote(noteText(module)));
    column->addWidget(body, 1);
}

} // namespace reelkit
