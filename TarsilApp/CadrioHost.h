#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "TarsilApp/ProjectViewModel.h"

namespace tarsil::app {

/// How the application holds the frame-line tool: the host owns the tool's
/// one view model for as long as the application model lives, so leaving
/// the tool's page and coming back shows the same set-up. Main thread only.
class CadrioHost : public QObject {
    Q_OBJECT

public:
    /// Starts the view model from the autosave (or the catalogue's default)
    /// and hands it `projectTitleProvider` for the leader's title. A pending
    /// autosave is written when the application is about to quit.
    explicit CadrioHost(ProjectViewModel::TitleProvider projectTitleProvider,
                        ProjectViewModel::Options options = ProjectViewModel::Options::standard(),
                        QObject* parent = nullptr);
    /// Writes a pending autosave before the view model goes.
    ~CadrioHost() override;

    ProjectViewModel& model() noexcept { return *m_model; }
    const ProjectViewModel& model() const noexcept { return *m_model; }

    /// Hands a setup link to the view model unchanged.
    void handleIncoming(const std::string& url);

private:
    std::unique_ptr<ProjectViewModel> m_model;
};

} // namespace tarsil::app
