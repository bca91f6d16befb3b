#include "support/RealNames.h"

#include <cstddef>

#include <fmt/format.h>

#include "support/EncodedText.h"

namespace reelkit::test {
namespace {

/// `words`, then people named from `family` and `given` until there are 60
/// names: each family with a different given name, as a crew list has them.
std::vector<std::string> named(std::vector<std::string> words, const std::vector<std::string>& family,
                               const std::vector<std::string>& given, bool familyFirst, const char* space) {
    for (std::size_t i = 0; words.size() < 60; ++i) {
        const auto& f = family[i % family.size()];
        const auto& g = given[(i * 3 + i / family.size()) % given.size()];
        words.push_back(familyFirst ? f + space + g : g + space + f);
    }
    return words;
}

std::vector<RealNames> languages() {
    std::vector<RealNames> all;
    all.push_back({"German", "CP1252",
                   named({"M\u00fcnchen", "K\u00f6ln", "D\u00fcsseldorf", "N\u00fcrnberg", "W\u00fcrzburg",
                          "L\u00fcbeck", "Saarbr\u00fccken", "G\u00f6ttingen", "T\u00fcbingen", "Osnabr\u00fcck",
                          "Z\u00fcrich", "B\u00fchne links", "Au\u00dfenbereich", "Stra\u00dfenecke",
                          "Gr\u00f6\u00dfe", "Kamerabr\u00fccke", "Tonw\u00e4gen", "Garderobe B\u00fcro"},
                         {"M\u00fcller", "Sch\u00e4fer", "Kr\u00fcger", "K\u00f6hler", "M\u00f6ller",
                          "Schr\u00f6der", "Wei\u00df", "Gro\u00df", "F\u00f6rster", "Hoffmann"},
                         {"J\u00fcrgen", "J\u00f6rg", "G\u00fcnter", "Bj\u00f6rn", "S\u00f6ren", "K\u00e4the",
                          "Anna", "Uwe", "D\u00f6rte", "Hans"},
                         false, " ")});
    all.push_back({"French", "CP1252",
                   named({"Cam\u00e9ra principale", "R\u00e9gie", "Orl\u00e9ans", "Besan\u00e7on", "N\u00eemes",
                          "B\u00e9ziers", "Cr\u00e9teil", "\u00c9vry", "Gen\u00e8ve", "Qu\u00e9bec",
                          "Montr\u00e9al", "Loge maquillage \u00e9tage", "Ch\u00e2teau", "C\u00f4te d'Azur",
                          "Cin\u00e9ma", "D\u00e9cor int\u00e9rieur", "Pl\u00e2tre", "Machinerie g\u00e9n\u00e9rale"},
                         {"Lef\u00e8vre", "B\u00e9langer", "Gagn\u00e9", "C\u00f4t\u00e9", "L\u00e9vesque",
                          "B\u00e9rub\u00e9", "Pelletier", "M\u00e9nard", "Th\u00e9riault", "Fr\u00e9chette"},
                         {"\u00c9lodie", "H\u00e9l\u00e8ne", "Fran\u00e7ois", "J\u00e9r\u00f4me", "St\u00e9phane",
                          "C\u00e9line", "M\u00e9lanie", "Ga\u00ebl", "No\u00ebl", "Zo\u00eb"},
                         false, " ")});
    all.push_back({"Spanish", "CP1252",
                   named({"C\u00e1mara", "Se\u00f1al", "Iluminaci\u00f3n", "Pe\u00f1\u00edscola", "C\u00e1diz",
                          "C\u00f3rdoba", "M\u00e1laga", "Le\u00f3n", "Logro\u00f1o", "\u00c1vila", "Ja\u00e9n",
                          "Almer\u00eda", "Bogot\u00e1", "Medell\u00edn", "M\u00e9xico", "Asunci\u00f3n",
                          "Cami\u00f3n de producci\u00f3n", "Jard\u00edn"},
                         {"N\u00fa\u00f1ez", "Mu\u00f1oz", "Ib\u00e1\u00f1ez", "Mart\u00ednez", "G\u00f3mez",
                          "S\u00e1nchez", "Pe\u00f1a", "Fern\u00e1ndez", "Rodr\u00edguez", "L\u00f3pez"},
                         {"Jos\u00e9", "Mar\u00eda", "\u00c1ngel", "Sof\u00eda", "Ra\u00fal", "In\u00e9s",
                          "\u00d3scar", "Luc\u00eda", "Andr\u00e9s", "Bego\u00f1a"},
                         false, " ")});
    all.push_back({"Nordic", "CP1252",
                   named({"\u00c5lesund", "Troms\u00f8", "Bod\u00f8", "\u00c6beltoft", "\u00c5rhus",
                          "G\u00f6teborg", "J\u00f6nk\u00f6ping", "Malm\u00f6", "V\u00e4xj\u00f6", "\u00d6rebro",
                          "Link\u00f6ping", "S\u00f8nderborg", "N\u00e6stved", "Hiller\u00f8d", "F\u00e6r\u00f8erne",
                          "Reykjav\u00edk", "\u00cdsafj\u00f6r\u00f0ur", "\u00deingvellir"},
                         {"S\u00f8rensen", "\u00c5berg", "Lindstr\u00f6m", "\u00d8degaard", "B\u00e4ckstr\u00f6m",
                          "L\u00f8v\u00e5s", "Sj\u00f6berg", "St\u00e5hl", "H\u00e4ggstr\u00f6m",
                          "J\u00f3hannsd\u00f3ttir"},
                         {"S\u00f8ren", "Bj\u00f8rn", "\u00c5sa", "J\u00f8rgen", "M\u00e4rta", "Ingrid",
                          "Sigur\u00f0ur", "\u00de\u00f3r", "G\u00f6ran", "Ky\u00f6sti"},
                         false, " ")});
    all.push_back({"Russian", "",
                   named({"\u041c\u043e\u0441\u043a\u0432\u0430",
                          "\u0421\u0430\u043d\u043a\u0442-\u041f\u0435\u0442\u0435\u0440\u0431\u0443\u0440\u0433",
                          "\u041d\u043e\u0432\u043e\u0441\u0438\u0431\u0438\u0440\u0441\u043a",
                          "\u0415\u043a\u0430\u0442\u0435\u0440\u0438\u043d\u0431\u0443\u0440\u0433",
                          "\u041a\u0430\u0437\u0430\u043d\u044c",
                          "\u041d\u0438\u0436\u043d\u0438\u0439 \u041d\u043e\u0432\u0433\u043e\u0440\u043e\u0434",
                          "\u0427\u0435\u043b\u044f\u0431\u0438\u043d\u0441\u043a", "\u0421\u0430\u043c\u0430\u0440\u0430",
                          "\u041e\u043c\u0441\u043a", "\u0423\u0444\u0430", "\u041f\u0435\u0440\u043c\u044c",
                          "\u041a\u0430\u043c\u0435\u0440\u0430 \u0410", "\u041e\u043f\u0435\u0440\u0430\u0442\u043e\u0440",
                          "\u0420\u0435\u0436\u0438\u0441\u0441\u0451\u0440",
                          "\u0421\u044a\u0451\u043c\u043e\u0447\u043d\u0430\u044f \u043f\u043b\u043e\u0449\u0430\u0434\u043a\u0430",
                          "\u0417\u0432\u0443\u043a\u043e\u0440\u0435\u0436\u0438\u0441\u0441\u0451\u0440",
                          "\u0421\u0432\u0435\u0442", "\u041f\u0430\u0432\u0438\u043b\u044c\u043e\u043d",
                          "\u0413\u0440\u0438\u043c\u0451\u0440\u043a\u0430"},
                         {"\u041f\u0435\u0442\u0440\u043e\u0432", "\u0421\u043c\u0438\u0440\u043d\u043e\u0432\u0430",
                          "\u0418\u0432\u0430\u043d\u043e\u0432", "\u041a\u0443\u0437\u043d\u0435\u0446\u043e\u0432\u0430",
                          "\u0421\u043e\u043a\u043e\u043b\u043e\u0432", "\u041f\u043e\u043f\u043e\u0432\u0430",
                          "\u041b\u0435\u0431\u0435\u0434\u0435\u0432", "\u041a\u043e\u0437\u043b\u043e\u0432\u0430",
                          "\u041d\u043e\u0432\u0438\u043a\u043e\u0432", "\u041c\u043e\u0440\u043e\u0437\u043e\u0432\u0430"},
                         {"\u0418\u0432\u0430\u043d", "\u041e\u043b\u044c\u0433\u0430", "\u0414\u043c\u0438\u0442\u0440\u0438\u0439",
                          "\u041d\u0430\u0442\u0430\u043b\u044c\u044f", "\u0410\u043b\u0435\u043a\u0441\u0435\u0439",
                          "\u0415\u043a\u0430\u0442\u0435\u0440\u0438\u043d\u0430", "\u0421\u0435\u0440\u0433\u0435\u0439",
                          "\u041c\u0430\u0440\u0438\u044f", "\u0410\u043d\u0434\u0440\u0435\u0439", "\u042e\u043b\u0438\u044f"},
                         false, " ")});
    all.push_back({"Greek", "",
                   named({"\u0391\u03b8\u03ae\u03bd\u03b1", "\u0398\u03b5\u03c3\u03c3\u03b1\u03bb\u03bf\u03bd\u03af\u03ba\u03b7",
                          "\u03a0\u03ac\u03c4\u03c1\u03b1", "\u0397\u03c1\u03ac\u03ba\u03bb\u03b5\u03b9\u03bf",
                          "\u039b\u03ac\u03c1\u03b9\u03c3\u03b1", "\u0392\u03cc\u03bb\u03bf\u03c2",
                          "\u0399\u03c9\u03ac\u03bd\u03bd\u03b9\u03bd\u03b1", "\u03a7\u03b1\u03bd\u03b9\u03ac",
                          "\u03a1\u03cc\u03b4\u03bf\u03c2", "\u039a\u03b1\u03bb\u03b1\u03bc\u03ac\u03c4\u03b1",
                          "\u039a\u03ad\u03c1\u03ba\u03c5\u03c1\u03b1", "\u03a3\u03b1\u03bd\u03c4\u03bf\u03c1\u03af\u03bd\u03b7",
                          "\u039a\u03ac\u03bc\u03b5\u03c1\u03b1 \u0391", "\u03a3\u03ba\u03b7\u03bd\u03bf\u03b8\u03ad\u03c4\u03b7\u03c2",
                          "\u03a6\u03c9\u03c4\u03b9\u03c3\u03bc\u03cc\u03c2", "\u0389\u03c7\u03bf\u03c2",
                          "\u039c\u03b1\u03ba\u03b9\u03b3\u03b9\u03ac\u03b6", "\u0393\u03c5\u03c1\u03af\u03c3\u03bc\u03b1\u03c4\u03b1"},
                         {"\u03a0\u03b1\u03c0\u03b1\u03b4\u03cc\u03c0\u03bf\u03c5\u03bb\u03bf\u03c2",
                          "\u039d\u03b9\u03ba\u03bf\u03bb\u03ac\u03bf\u03c5", "\u0393\u03b5\u03c9\u03c1\u03b3\u03af\u03bf\u03c5",
                          "\u039f\u03b9\u03ba\u03bf\u03bd\u03cc\u03bc\u03bf\u03c5", "\u03a0\u03b1\u03c0\u03c0\u03ac\u03c2",
                          "\u0392\u03b1\u03c3\u03b9\u03bb\u03b5\u03af\u03bf\u03c5", "\u039c\u03b1\u03ba\u03c1\u03ae\u03c2",
                          "\u0391\u03b8\u03b1\u03bd\u03b1\u03c3\u03af\u03bf\u03c5", "\u0394\u03b7\u03bc\u03b7\u03c4\u03c1\u03af\u03bf\u03c5",
                          "\u039a\u03b1\u03c1\u03b1\u03b3\u03b9\u03ac\u03bd\u03bd\u03b7\u03c2"},
                         {"\u0393\u03b9\u03ce\u03c1\u03b3\u03bf\u03c2", "\u039c\u03b1\u03c1\u03af\u03b1",
                          "\u039d\u03af\u03ba\u03bf\u03c2", "\u0395\u03bb\u03ad\u03bd\u03b7", "\u039a\u03ce\u03c3\u03c4\u03b1\u03c2",
                          "\u0391\u03b9\u03ba\u03b1\u03c4\u03b5\u03c1\u03af\u03bd\u03b7", "\u0394\u03b7\u03bc\u03ae\u03c4\u03c1\u03b7\u03c2",
                          "\u03a3\u03bf\u03c6\u03af\u03b1", "\u03a0\u03b1\u03bd\u03b1\u03b3\u03b9\u03ce\u03c4\u03b7\u03c2",
                          "\u0391\u03b3\u03b3\u03b5\u03bb\u03b9\u03ba\u03ae"},
                         false, " ")});
    all.push_back({"Vietnamese", "",
                   named({"H\u00e0 N\u1ed9i", "Th\u00e0nh ph\u1ed1 H\u1ed3 Ch\u00ed Minh", "\u0110\u00e0 N\u1eb5ng",
                          "Hu\u1ebf", "C\u1ea7n Th\u01a1", "H\u1ea3i Ph\u00f2ng", "Nha Trang", "\u0110\u00e0 L\u1ea1t",
                          "V\u0169ng T\u00e0u", "Quy Nh\u01a1n", "H\u1ea1 Long", "Ph\u00fa Qu\u1ed1c",
                          "Bu\u00f4n Ma Thu\u1ed9t", "M\u00e1y quay ch\u00ednh", "\u00c2m thanh", "\u00c1nh s\u00e1ng",
                          "\u0110\u1ea1o di\u1ec5n", "Ph\u00f2ng h\u00f3a trang"},
                         {"Nguy\u1ec5n", "Tr\u1ea7n", "L\u00ea", "Ph\u1ea1m", "Ho\u00e0ng", "Hu\u1ef3nh", "Phan", "V\u0169",
                          "V\u00f5", "\u0110\u1eb7ng"},
                         {"V\u0103n An", "Th\u1ecb B\u00edch", "Minh Tu\u1ea5n", "Thu H\u01b0\u01a1ng", "Qu\u1ed1c B\u1ea3o",
                          "Ng\u1ecdc \u00c1nh", "\u0110\u1ee9c Anh", "Thanh H\u1eb1ng", "Ho\u00e0ng Long",
                          "Ph\u01b0\u01a1ng Th\u1ea3o"},
                         true, " ")});
    all.push_back({"Azerbaijani", "",
                   named({"G\u0259nc\u0259", "\u015e\u0259ki", "Bak\u0131", "Sumqay\u0131t", "Ming\u0259\u00e7evir",
                          "L\u0259nk\u0259ran", "\u015eirvan", "Nax\u00e7\u0131van", "Q\u0259b\u0259l\u0259",
                          "Xa\u00e7maz", "\u015eamax\u0131", "Quba", "Zaqatala", "G\u00f6y\u00e7ay", "A\u011fdam",
                          "F\u00fczuli", "S\u0259s rejissoru", "\u0130\u015f\u0131q ustas\u0131",
                          "\u00c7\u0259kili\u015f meydan\u00e7as\u0131", "Qrim ota\u011f\u0131"},
                         {"M\u0259mm\u0259dov", "H\u0259s\u0259nova", "\u018fliyev", "H\u00fcseynova", "Quliyev",
                          "Rzayeva", "Abbasov", "C\u0259f\u0259rova", "\u0130smay\u0131lov", "Qas\u0131mova"},
                         {"\u018fli", "G\u00fclnar", "R\u0259\u015fad", "Ay\u015f\u0259n", "El\u00e7in", "N\u0259rmin",
                          "Tural", "S\u0259bin\u0259", "V\u00fcqar", "K\u00f6n\u00fcl"},
                         false, " ")});
    all.push_back({"Turkish", "",
                   named({"\u0130stanbul", "\u0130zmir", "Eski\u015fehir", "Mu\u011fla", "\u015eanl\u0131urfa",
                          "Diyarbak\u0131r", "K\u0131r\u015fehir", "\u00c7anakkale", "Ni\u011fde", "G\u00fcm\u00fc\u015fhane",
                          "K\u00fctahya", "U\u015fak", "D\u00fczce", "Y\u00f6netmen", "I\u015f\u0131k \u015fefi",
                          "Ses kayd\u0131", "\u00c7ekim alan\u0131", "Maky\u00f6z odas\u0131"},
                         {"Y\u0131lmaz", "\u00d6zt\u00fcrk", "\u015eahin", "\u00c7elik", "Y\u0131ld\u0131z", "Do\u011fan",
                          "Ayd\u0131n", "\u00d6zdemir", "K\u0131l\u0131\u00e7", "Aslan"},
                         {"Ay\u015fe", "Mehmet", "G\u00f6k\u00e7e", "\u00c7a\u011fr\u0131", "\u015e\u00fckr\u00fc",
                          "\u00d6zlem", "\u0130brahim", "G\u00fcl\u015fen", "\u00dcmit", "B\u00fc\u015fra"},
                         false, " ")});
    all.push_back({"Polish", "",
                   named({"\u0141\u00f3d\u017a", "Krak\u00f3w", "Gda\u0144sk", "Wroc\u0142aw", "Pozna\u0144",
                          "Bielsko-Bia\u0142a", "Zielona G\u00f3ra", "Cz\u0119stochowa", "Bia\u0142ystok", "Toru\u0144",
                          "Rzesz\u00f3w", "\u015awinouj\u015bcie", "Re\u017cyser", "D\u017awi\u0119k",
                          "O\u015bwietlenie", "Plan zdj\u0119ciowy", "Pogotowie \u015bwiat\u0142a", "Garderoba g\u0142\u00f3wna"},
                         {"Wi\u015bniewska", "Kowalczyk", "W\u00f3jcik", "Kami\u0144ski", "Lewandowska",
                          "Zieli\u0144ski", "Szyma\u0144ska", "Wo\u017aniak", "D\u0105browski", "Koz\u0142owska"},
                         {"Ma\u0142gorzata", "Pawe\u0142", "\u0141ukasz", "Agnieszka", "Micha\u0142", "Bo\u017cena",
                          "Grzegorz", "\u017baneta", "J\u0119drzej", "El\u017cbieta"},
                         false, " ")});
    all.push_back({"Czech", "",
                   named({"Plze\u0148", "\u010cesk\u00e9 Bud\u011bjovice", "\u00dast\u00ed nad Labem",
                          "Hradec Kr\u00e1lov\u00e9", "Zl\u00edn", "T\u0159eb\u00ed\u010d", "Krom\u011b\u0159\u00ed\u017e",
                          "\u010cesk\u00fd Krumlov", "Karlovy Vary", "P\u0159\u00edbram", "D\u011b\u010d\u00edn",
                          "Re\u017eis\u00e9r", "Osv\u011btlen\u00ed", "Zvuka\u0159", "St\u0159ih", "Mask\u00e9rna",
                          "Nat\u00e1\u010den\u00ed", "Kamera v\u016fz"},
                         {"Dvo\u0159\u00e1k", "Nov\u00e1kov\u00e1", "\u010cern\u00fd", "Proch\u00e1zkov\u00e1", "Ku\u010dera",
                          "Vesel\u00e1", "Hor\u00e1k", "N\u011bmcov\u00e1", "Marek", "Pokorn\u00e1"},
                         {"Ji\u0159\u00ed", "Petra", "Tom\u00e1\u0161", "Lucie", "Michal", "Kate\u0159ina", "Luk\u00e1\u0161",
                          "V\u011bra", "Ond\u0159ej", "Zde\u0148ka"},
                         false, " ")});
    all.push_back({"Twi", "",
                   named({"\u0186k\u0254mfo", "\u0186k\u0254mfo An\u0254kye", "\u0190nn\u025b", "\u0186kwan so",
                          "Ab\u0254fra", "\u0186srane", "\u0190wiase", "\u0186twe", "K\u0254t\u0254k\u0254",
                          "Ak\u0254nnwa", "\u0186s\u0254fo", "\u0186kyeame", "\u0186baa", "\u0186barima", "\u0186p\u025b",
                          "\u0190k\u0254m", "Ns\u025bm", "\u0186d\u0254", "Y\u025bfr\u025b", "\u0186hemmaa"},
                         {"\u0186kyeame", "\u0186s\u0254fo", "\u0186hemmaa", "\u0186k\u0254mfo", "\u0186dekuro",
                          "\u0186manhene", "\u0186baapanin", "\u0186kwankyer\u025bfo", "\u0186y\u025bfo", "\u0186kandifo"},
                         {"Kwame", "Ama", "Kofi", "Akosua", "Yaw", "Abena", "Kwabena", "Adwoa", "Kwaku", "Afua"},
                         true, " ")});
    all.push_back({"Camera gear", "",
                   named({"Lumix \u03bcFT", "Sony \u03b17S III", "Sony \u03b11", "Sony \u03b16700", "Sony \u03b17 IV",
                          "Sigma 18\u201335 mm \u0192/1.8", "Ang\u00e9nieux Optimo 24\u2013290", "Tiffen \u215b Black Pro-Mist",
                          "Mattebox \u00d8 114 mm", "Fujinon Premista 28\u2013100 mm", "Teradek Bolt \u2014 Kanal 3",
                          "Ronin 2 \u00b7 Stab 2", "Aputure 600d \u2013 5600 K", "Funk Nr. \u2116 5",
                          "Diopter +\u00bd", "Kino Flo 4\u2032 \u00d7 4", "ND 0.9 \u2013 3 Blenden", "Schwenkkopf 90\u00b0"},
                         {"\u03b17S III", "\u03bcFT", "\u03b11", "\u03b16700", "\u03b1 Ultra", "\u03bc43 Adapter",
                          "\u03b17R V", "\u03b19 III", "\u03bcFT Body", "\u03b1 FX3"},
                         {"Cam A \u2014", "Cam B \u2014", "Cam C \u2014", "Cam D \u2014", "Cam E \u2014", "Cam F \u2014",
                          "Cam G \u2014", "Cam H \u2014", "Cam I \u2014", "Cam J \u2014"},
                         false, " ")});
    all.push_back({"Japanese", "CP932",
                   named({"\u30ab\u30e1\u30e9\u4e00\u53f7", "\u6771\u4eac", "\u5927\u962a", "\u4eac\u90fd",
                          "\u540d\u53e4\u5c4b", "\u6a2a\u6d5c", "\u672d\u5e4c", "\u798f\u5ca1", "\u795e\u6238",
                          "\u4ed9\u53f0", "\u5e83\u5cf6", "\u30ab\u30e1\u30e9\u4e8c\u53f7", "\u64ae\u5f71\u73fe\u5834",
                          "\u7167\u660e\u90e8", "\u9332\u97f3\u90e8", "\u76e3\u7763", "\u52a9\u76e3\u7763",
                          "\u30b9\u30bf\u30b8\u30aa", "\u30ed\u30b1\u5730", "\u30e1\u30a4\u30af\u5ba4",
                          "\u8863\u88c5\u90e8", "\u7f8e\u8853\u90e8", "\u5236\u4f5c\u90e8", "\uff76\uff92\uff97"},
                         {"\u4f50\u85e4", "\u9234\u6728", "\u9ad8\u6a4b", "\u7530\u4e2d", "\u6e21\u8fba", "\u4f0a\u85e4",
                          "\u5c71\u672c", "\u4e2d\u6751", "\u5c0f\u6797", "\u52a0\u85e4"},
                         {"\u592a\u90ce", "\u82b1\u5b50", "\u5065\u4e00", "\u7f8e\u54b2", "\u7fd4\u592a", "\u967d\u5b50",
                          "\u5927\u8f14", "\u7531\u7f8e", "\u62d3\u4e5f", "\u6075\u5b50"},
                         true, "")});
    all.push_back({"Chinese, simplified", "GBK",
                   named({"\u5b66\u6821", "\u533b\u9662", "\u5317\u4eac", "\u4e0a\u6d77", "\u5e7f\u5dde", "\u6df1\u5733",
                          "\u6210\u90fd", "\u676d\u5dde", "\u6b66\u6c49", "\u897f\u5b89", "\u91cd\u5e86", "\u5357\u4eac",
                          "\u6444\u50cf\u673a", "\u5bfc\u6f14", "\u706f\u5149", "\u5f55\u97f3", "\u4e3b\u673a\u4f4d",
                          "\u526f\u673a\u4f4d", "\u6f14\u64ad\u5ba4", "\u5316\u5986\u95f4", "\u5916\u666f\u5730",
                          "\u9053\u5177\u7ec4", "\u7f8e\u672f\u7ec4", "\u5236\u7247\u7ec4"},
                         {"\u5f20", "\u738b", "\u674e", "\u5218", "\u9648", "\u6768", "\u9ec4", "\u8d75", "\u5434", "\u5468"},
                         {"\u4f1f", "\u82b3", "\u5a1c", "\u654f", "\u9759", "\u4e3d", "\u5f3a", "\u78ca", "\u519b", "\u6d0b",
                          "\u8273", "\u52c7"},
                         true, "")});
    all.push_back({"Chinese, traditional", "CP950",
                   named({"\u53f0\u5317", "\u9ad8\u96c4", "\u53f0\u4e2d", "\u53f0\u5357", "\u65b0\u7af9", "\u57fa\u9686",
                          "\u6843\u5712", "\u5609\u7fa9", "\u82b1\u84ee", "\u9999\u6e2f", "\u6fb3\u9580", "\u651d\u5f71\u6a5f",
                          "\u5c0e\u6f14", "\u71c8\u5149", "\u9304\u97f3", "\u4e3b\u6a5f\u4f4d", "\u651d\u5f71\u68da",
                          "\u5316\u599d\u9593", "\u5916\u666f", "\u9053\u5177\u7d44", "\u7f8e\u8853\u7d44", "\u88fd\u7247\u7d44"},
                         {"\u9673", "\u6797", "\u9ec3", "\u5f35", "\u674e", "\u738b", "\u5433", "\u5289", "\u8521", "\u694a"},
                         {"\u5efa\u5b8f", "\u6021\u541b", "\u6dd1\u82ac", "\u5fd7\u660e", "\u96c5\u5a77", "\u5bb6\u8c6a",
                          "\u7f8e\u73b2", "\u4fca\u5091", "\u5b97\u7ff0", "\u4f69\u541b"},
                         true, "")});
    all.push_back({"Korean", "CP949",
                   named({"A\ucea0", "B\ucea0", "C\ucea0", "\uc11c\uc6b8", "\ubd80\uc0b0", "\uc778\ucc9c", "\ub300\uad6c",
                          "\ub300\uc804", "\uad11\uc8fc", "\uc6b8\uc0b0", "\uc218\uc6d0", "\uc81c\uc8fc", "\uce74\uba54\ub77c",
                          "\uac10\ub3c5", "\uc870\uba85", "\ub179\uc74c", "\ucd2c\uc601\uc7a5", "\ubd84\uc7a5\uc2e4",
                          "\uc138\ud2b8\uc7a5", "\uc18c\ud488\ud300", "\ubbf8\uc220\ud300", "\uc81c\uc791\ubd80"},
                         {"\uae40", "\uc774", "\ubc15", "\ucd5c", "\uc815", "\uac15", "\uc870", "\uc724", "\uc7a5", "\uc784"},
                         {"\ubbfc\uc900", "\uc11c\uc5f0", "\uc9c0\ud6c8", "\uc218\ube48", "\uc608\uc740", "\ub3c4\uc724",
                          "\ud558\uc740", "\ud604\uc6b0", "\uc9c0\ubbfc", "\uc11c\uc900"},
                         true, "")});
    return all;
}

} // namespace

const std::vector<RealNames>& realNames() {
    static const std::vector<RealNames> all = languages();
    return all;
}

std::vector<NamedList> namedLists(NamedListKind kind, const RealNames& language, const std::vector<std::string>& names) {
    std::vector<NamedList> lists;
    const std::size_t count = names.size();
    std::string text;
    switch (kind) {
    case NamedListKind::cameraCSV:
        text = "Cam,Camera Type,Location\r\n";
        for (std::size_t i = 0; i < count; ++i)
            text += fmt::format("{},ALEXA 35,{}\r\n", static_cast<char>('A' + i % 26), names[i]);
        break;
    case NamedListKind::deviceCSV:
        text = "Name,Host\r\n";
        for (std::size_t i = 0; i < count; ++i) text += fmt::format("{},10.0.0.{}\r\n", names[i], i + 1);
        break;
    case NamedListKind::deviceText:
        for (std::size_t i = 0; i < count; ++i) text += fmt::format("{}:10.0.0.{}\r\n", names[i], i + 1);
        break;
    case NamedListKind::cubeLUT:
        text = fmt::format("TITLE \"{}\"\r\n", names[0]);
        for (std::size_t i = 1; i < count; ++i) text += fmt::format("# {}\r\n", names[i]);
        text += "LUT_3D_SIZE 2\r\n";
        for (int i = 0; i < 8; ++i) text += fmt::format("{} {} {}\r\n", i & 1, (i >> 1) & 1, (i >> 2) & 1);
        break;
    }
    const auto add = [&](std::string encoding, std::string bytes, bool legacy) {
        lists.push_back({fmt::format("{}, {}, {} line{}", language.language, encoding, count, count == 1 ? "" : "s"),
                         language.language, std::move(encoding), legacy, count, std::move(bytes), text, names});
    };
    add("UTF-8", text, false);
    add("UTF-8 with its mark", "\xEF\xBB\xBF" + text, false);
    add("UTF-16LE with its mark", "\xFF\xFE" + inEncoding(text, "UTF-16LE"), false);
    add("UTF-16BE without a mark", inEncoding(text, "UTF-16BE"), false);
    if (!language.legacyEncoding.empty())
        add(language.legacyEncoding, inEncoding(text, language.legacyEncoding.c_str()), true);
    return lists;
}

std::vector<NamedList> namedLists(NamedListKind kind) {
    std::vector<NamedList> lists;
    for (const auto& language : realNames()) {
        for (const std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{60}}) {
            auto some = namedLists(kind, language,
                                   {language.names.begin(), language.names.begin() + static_cast<std::ptrdiff_t>(count)});
            lists.insert(lists.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
        }
    }
    return lists;
}

} // namespace reelkit::test
