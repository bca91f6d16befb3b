#include "TarsilApp/CadrioHost.h"

#include <QCoreApplication>

namespace tarsil::app {

CadrioHost::CadrioHost(ProjectViewModel::TitleProvider projectTitleProvider, ProjectViewModel::Options options,
                       QObject* parent)
    : QObject(parent), m_model(std::make_unique<ProjectViewModel>(std::nullopt, std::move(options))) {
    m_model->hostProjectTitleProvider = std::move(projectTitleProvider);
    // The last second of edits would otherwise be lost when the user quits.
    if (auto* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { m_model->flushAutosave(); });
}

CadrioHost::~CadrioHost() { m_model->flushAutosave(); }

void CadrioHost::handleIncoming(const std::string& url) { m_model->handleIncoming(url); }

} // namespace tarsil::app
