#include "platform/FontRegistry.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

#include <mutex>

#include <fontconfig/fontconfig.h>

namespace reelkit {
namespace {

/// The family fontconfig already lists for the file at `path`, when Qt's
/// font database knows it too; empty otherwise. Such a font needs no second
/// registration: asking for that family draws that file, and registering it
/// again would read and parse every file at each start.
QString installedFamily(const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return {};
    FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(file.constData()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    QString family;
    FcChar8* name = nullptr;
    if (fonts && fonts->nfont > 0 && FcPatternGetString(fonts->fonts[0], FC_FAMILY, 0, &name) == FcResultMatch)
        family = QString::fromUtf8(reinterpret_cast<const char*>(name));
    if (fonts) FcFontSetDestroy(fonts);
    if (objects) FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    // A Qt built on another font database would not find the family by name.
    // Its list, not a lookup by name: a lookup asks fontconfig for aliases.
    static const QStringList known = QFontDatabase::families();
    if (!family.isEmpty() && !known.contains(family)) return {};
    return family;
}

QString firstLoaded(const QStringList& paths) {
    for (const QString& path : paths) {
        if (QString family = installedFamily(path); !family.isEmpty()) return family;
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0) continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) return families.front();
    }
    return {};
}

void addStyles(const QStringList& paths) {
    for (const QString& path : paths)
        if (installedFamily(path).isEmpty()) QFontDatabase::addApplicationFont(path);
}

} // namespace

const FontRegistry::Families& FontRegistry::families() {
    // A configuration being read on another thread is waited for, not read
    // a second time beside it.
    prepareConfiguration();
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

void FontRegistry::prepareConfiguration() noexcept {
    // Once: fontconfig, asked again while a first reading is under way,
    // would read and parse the whole configuration once more.
    static std::once_flag once;
    std::call_once(once, [] { (void)FcInit(); });
}

} // namespace reelkit
