#include "platform/FontRegistry.h"

#include <QFontDatabase>
#include <QStringList>

namespace reelkit {
namespace {

QString firstLoaded(const QStringList& paths) {
    for (const QString& path : paths) {
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0) continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) return families.front();
    }
    return {};
}

void addStyles(const QStringList& paths) {
    for (const QString& path : paths) QFontDatabase::addApplicationFont(path);
}

} // namespace

const FontRegistry::Families& FontRegistry::families() {
    static const Families registered = [] {
        const QString dir = QStringLiteral("/usr/share/fonts/truetype/dejavu/");
        Families result;
        result.sans = firstLoaded({dir + "DejaVuSans.ttf"});
        addStyles({dir + "DejaVuSans-Bold.ttf", dir + "DejaVuSans-Oblique.ttf",
                   dir + "DejaVuSans-BoldOblique.ttf"});
        result.mono = firstLoaded({dir + "DejaVuSansMono.ttf"});
        addStyles({dir + "DejaVuSansMono-Bold.ttf"});
        // Debian's fonts-inter; older releases kept the same name.
        const QString inter = firstLoaded({QStringLiteral("/usr/share/fonts/opentype/inter/Inter-Medium.otf"),
                                           QStringLiteral("/usr/share/fonts/truetype/inter/Inter-Medium.ttf")});
        if (result.sans.isEmpty())
            result.sans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        if (result.mono.isEmpty())
            result.mono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        result.leaderIsInter = !inter.isEmpty();
        result.leader = result.leaderIsInter ? inter : result.sans;
        return result;
    }();
    return registered;
}

} // namespace reelkit
