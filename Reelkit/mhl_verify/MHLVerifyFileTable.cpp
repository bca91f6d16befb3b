#include "mhl_verify/MHLVerifyFileTable.h"

#include <QColor>
#include <QFont>

#include "design/DSTokens.h"
#include "mhl_verify/MHLVerifyText.h"
#include "mhl_verify/MHLVerifyViewModel.h"

namespace reelkit {

using namespace MHLVerifyEngine;

namespace {

QColor statusColor(FileStatus::Kind kind) {
    switch (kind) {
    case FileStatus::Kind::verified:
        return DS::Color::ok();
    case FileStatus::Kind::newFile:
        return DS::Color::warn();
    default:
        return DS::Color::err();
    }
}

} // namespace

MHLVerifyFileTable::MHLVerifyFileTable(MHLVerifyViewModel& model, QObject* parent)
    : QAbstractTableModel(parent)
    , m_model(model) {
    connect(&m_model, &MHLVerifyViewModel::reportChanged, this, &MHLVerifyFileTable::rebuild);
    connect(&m_model, &MHLVerifyViewModel::filterChanged, this, &MHLVerifyFileTable::rebuild);
    rebuild();
}

void MHLVerifyFileTable::rebuild() {
    beginResetModel();
    m_rows.clear();
    if (const auto& report = m_model.report()) {
        const auto filter = m_model.filter();
        for (int s = 0; s < static_cast<int>(report->scopes.size()); ++s) {
            const auto& files = report->scopes[static_cast<std::size_t>(s)].files;
            for (int f = 0; f < static_cast<int>(files.size()); ++f)
                if (MHLVerifyViewModel::admits(filter,
                                               files[static_cast<std::size_t>(f)].status.kind))
                    m_rows.emplace_back(s, f);
        }
    }
    endResetModel();
}

int MHLVerifyFileTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int MHLVerifyFileTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

QVariant MHLVerifyFileTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case status:
        return QStringLiteral("Status");
    case file:
        return QStringLiteral("File");
    case scope:
        return QStringLiteral("Scope");
    case detail:
        return QStringLiteral("Detail");
    default:
        return {};
    }
}

QVariant MHLVerifyFileTable::data(const QModelIndex& index, int role) const {
    const auto& report = m_model.report();
    if (!index.isValid() || !report || index.row() >= static_cast<int>(m_rows.size())) return {};
    const auto [s, f] = m_rows[static_cast<std::size_t>(index.row())];
    const auto& scopeResult = report->scopes[static_cast<std::size_t>(s)];
    const auto& result = scopeResult.files[static_cast<std::size_t>(f)];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case status:
            return QString::fromUtf8(MHLVerifyText::statusBadge(result.status.kind));
        case file:
            return QString::fromStdString(result.relativePath);
        case scope:
            return QString::fromStdString(MHLVerifyText::lastComponent(scopeResult.scopeURL));
        case detail:
            return QString::fromStdString(MHLVerifyText::fileDetail(result));
        default:
            return {};
        }
    case Qt::ForegroundRole:
        switch (index.column()) {
        case status:
            return statusColor(result.status.kind);
        case file:
            return DS::Color::text1();
        default:
            return DS::Color::text3();
        }
    case Qt::FontRole: {
        if (index.column() == status) {
            QFont font = DS::Font::xsmall();
            font.setWeight(QFont::DemiBold);
            return font;
        }
        return index.column() == file ? DS::Font::small() : DS::Font::xsmall();
    }
    default:
        return {};
    }
}

} // namespace reelkit
