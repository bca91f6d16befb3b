#include "window/UnbuiltModulePage.h"

#include <QBoxLayout>

#include "design/DSPage.h"
#include "design/DSText.h"
#include "design/DSTokens.h"

namespace reelkit {
namespace {

QString nameOf(ModuleID module) {
    const auto name = displayName(module);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

} // namespace

QString UnbuiltModulePage::noteText(ModuleID module) {
    return QStringLiteral("%1 is not in this build.").arg(nameOf(module));
}

UnbuiltModulePage::UnbuiltModulePage(ModuleID module, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new DSPageHead(nameOf(module)));
    auto* body = new DSPageBody;
    body->addWidget(new DSMutedNote(noteText(module)));
    column->addWidget(body, 1);
}

} // namespace reelkit
