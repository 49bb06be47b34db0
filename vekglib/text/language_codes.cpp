// Windows three-letter language codes and locale identifiers (LCIDs), and the user's own.
#include "text/language_codes.h"

#include <cstring>
#include <map>
#include <string>

#include "platform/system_info.h"

namespace {

// Translates between three-letter codes and LCIDs and works out the user's locale from environment
// variables. One static table feeds three maps, which are built together on first use and kept, so
// returned code pointers stay valid. Lookups by LCID go through knownLcid, which resolves the user
// defaults and falls back to the primary language; lookups by code go through codeToLcid, after
// widening if the text is narrow. The user's locale is not cached: each query reads the
// environment again.
struct LanguageCode {
  const char* code;
  int32_t lcid;
};

// The low 10 bits of a language identifier are the primary language and the bits above them the
// sublanguage: 0x0C07 is language 7 with sublanguage 3, and 0x0407 is the same language with
// sublanguage 1. knownLcid relies on this split.
constexpr LanguageCode kLanguageCodes[] = {
    {"AFK", 0x0436}, {"ARA", 0x0401}, {"ARB", 0x3001}, {"ARE", 0x0C01}, {"ARG", 0x1401}, {"ARI", 0x0801},
    {"ARJ", 0x2C01}, {"ARK", 0x3801}, {"ARL", 0x1001}, {"ARM", 0x1801}, {"ARO", 0x2001}, {"ARQ", 0x4001},
    {"ARS", 0x2801}, {"ART", 0x1C01}, {"ARU", 0x3C01}, {"ARY", 0x2401}, {"AZE", 0x042C}, {"BEL", 0x0423},
    {"BGR", 0x0402}, {"BSB", 0x141A}, {"CAT", 0x0403}, {"CHS", 0x0804}, {"CHT", 0x0404}, {"CSY", 0x0405},
    {"CYM", 0x0452}, {"DAN", 0x0406}, {"DEA", 0x0C07}, {"DEC", 0x1407}, {"DEL", 0x1007}, {"DES", 0x0807},
    {"DEU", 0x0407}, {"DIV", 0x0465}, {"ELL", 0x0408}, {"ENA", 0x0C09}, {"ENB", 0x2409}, {"ENC", 0x1009},
    {"ENG", 0x0809}, {"ENI", 0x1809}, {"ENJ", 0x2009}, {"ENL", 0x2809}, {"ENP", 0x3409}, {"ENS", 0x1C09},
    {"ENT", 0x2C09}, {"ENU", 0x0409}, {"ENW", 0x3009}, {"ENZ", 0x1409}, {"ESA", 0x180A}, {"ESB", 0x400A},
    {"ESC", 0x140A}, {"ESD", 0x1C0A}, {"ESE", 0x440A}, {"ESF", 0x300A}, {"ESG", 0x100A}, {"ESH", 0x480A},
    {"ESI", 0x4C0A}, {"ESL", 0x340A}, {"ESM", 0x080A}, {"ESN", 0x0C0A}, {"ESO", 0x240A}, {"ESP", 0x040A},
    {"ESR", 0x280A}, {"ESS", 0x2C0A}, {"ESU", 0x500A}, {"ESV", 0x200A}, {"ESY", 0x380A}, {"ESZ", 0x3C0A},
    {"ETI", 0x0425}, {"EUQ", 0x042D}, {"FAR", 0x0429}, {"FIN", 0x040B}, {"FOS", 0x0438}, {"FRA", 0x040C},
    {"FRB", 0x080C}, {"FRC", 0x0C0C}, {"FRL", 0x140C}, {"FRM", 0x180C}, {"FRS", 0x100C}, {"GLC", 0x0456},
    {"GUJ", 0x0447}, {"HEB", 0x040D}, {"HIN", 0x0439}, {"HRB", 0x101A}, {"HRV", 0x041A}, {"HUN", 0x040E},
    {"HYE", 0x042B}, {"IND", 0x0421}, {"ISL", 0x040F}, {"ITA", 0x0410}, {"ITS", 0x0810}, {"JPN", 0x0411},
    {"KAN", 0x044B}, {"KAT", 0x0437}, {"KNK", 0x0457}, {"KOR", 0x0412}, {"KYR", 0x0440}, {"LTH", 0x0427},
    {"LVI", 0x0426}, {"MAR", 0x044E}, {"MKI", 0x042F}, {"MLT", 0x043A}, {"MON", 0x0450}, {"MRI", 0x0481},
    {"MSB", 0x083E}, {"MSL", 0x043E}, {"NLB", 0x0813}, {"NLD", 0x0413}, {"NON", 0x0814}, {"NOR", 0x0414},
    {"NSO", 0x046C}, {"PAN", 0x0446}, {"PLK", 0x0415}, {"PTB", 0x0416}, {"PTG", 0x0816}, {"QUB", 0x046B},
    {"QUE", 0x086B}, {"QUP", 0x0C6B}, {"ROM", 0x0418}, {"RUS", 0x0419}, {"SAN", 0x044F}, {"SKY", 0x041B},
    {"SLV", 0x0424}, {"SMA", 0x183B}, {"SMB", 0x1C3B}, {"SME", 0x043B}, {"SMF", 0x083B}, {"SMG", 0x0C3B},
    {"SMJ", 0x103B}, {"SMK", 0x143B}, {"SMN", 0x243B}, {"SMS", 0x203B}, {"SQI", 0x041C}, {"SRB", 0x0C1A},
    {"SRL", 0x081A}, {"SRN", 0x1C1A}, {"SRS", 0x181A}, {"SVE", 0x041D}, {"SVF", 0x081D}, {"SWK", 0x0441},
    {"SYR", 0x045A}, {"TAM", 0x0449}, {"TEL", 0x044A}, {"THA", 0x041E}, {"TRK", 0x041F}, {"TSN", 0x0432},
    {"TTT", 0x0444}, {"UKR", 0x0422}, {"URD", 0x0420}, {"UZB", 0x0443}, {"VIT", 0x042A}, {"XHO", 0x0434},
    {"ZHH", 0x0C04}, {"ZHI", 0x1004}, {"ZHM", 0x1404}, {"ZUL", 0x0435},
};
static_assert(sizeof kLanguageCodes / sizeof kLanguageCodes[0] == 154);

// toCode points at the literals of kLanguageCodes, while toWideCode owns its strings, whose
// addresses wideLanguageCodeOf hands out. The maps must therefore not change once built.
struct Maps {
  std::map<std::string, int32_t> toLcid;
  std::map<int32_t, const char*> toCode;
  std::map<int32_t, std::u16string> toWideCode;
};

const Maps& maps() {
  static const Maps* m = [] {
    // Allocated and not deleted, so the maps can still be used while static objects are being
    // destroyed at exit.
    auto* built = new Maps();
    for (const LanguageCode& c : kLanguageCodes) {
      built->toLcid[c.code] = c.lcid;
      built->toCode[c.lcid] = c.code;
      // Each code is three ASCII letters, so every char widens to the same UTF-16 value.
      built->toWideCode[c.lcid] = std::u16string(c.code, c.code + 3);
    }
    return built;
  }();
  return *m;
}

// The user's locale, from the POSIX locale of the process (LC_ALL, else LANG): its LCID and its
// country number.
struct UserLocale {
  int32_t lcid;
  int32_t country;
};

struct PosixLocale {
  const char* name;  ///< language, or language_territory
  int32_t lcid;
  int32_t country;
};

// Order matters: a language without a listed territory takes the first entry of that language, so
// en_US has to come before en_GB and de_DE before de_AT.
constexpr PosixLocale kPosixLocales[] = {
    {"en_US", 0x0409, 1},   {"en_GB", 0x0809, 44},  {"en_AU", 0x0C09, 61},  {"en_CA", 0x1009, 2},
    {"en_IE", 0x1809, 353}, {"en_NZ", 0x1409, 64},  {"sv_SE", 0x041D, 46},  {"sv_FI", 0x081D, 358},
    {"de_DE", 0x0407, 49},  {"de_AT", 0x0C07, 43},  {"de_CH", 0x0807, 41},  {"de_LU", 0x1007, 352},
    {"fr_FR", 0x040C, 33},  {"fr_BE", 0x080C, 32},  {"fr_CA", 0x0C0C, 2},   {"fr_CH", 0x100C, 41},
    {"nl_NL", 0x0413, 31},  {"nl_BE", 0x0813, 32},  {"da_DK", 0x0406, 45},  {"nb_NO", 0x0414, 47},
    {"no_NO", 0x0414, 47},  {"nn_NO", 0x0814, 47},  {"fi_FI", 0x040B, 358}, {"is_IS", 0x040F, 354},
    {"it_IT", 0x0410, 39},  {"it_CH", 0x0810, 41},  {"es_ES", 0x0C0A, 34},  {"es_MX", 0x080A, 52},
    {"pt_PT", 0x0816, 351}, {"pt_BR", 0x0416, 55},  {"pl_PL", 0x0415, 48},  {"cs_CZ", 0x0405, 420},
    {"sk_SK", 0x041B, 421}, {"hu_HU", 0x040E, 36},  {"sl_SI", 0x0424, 386}, {"hr_HR", 0x041A, 385},
    {"ro_RO", 0x0418, 40},  {"bg_BG", 0x0402, 359}, {"ru_RU", 0x0419, 7},   {"uk_UA", 0x0422, 380},
    {"be_BY", 0x0423, 375}, {"et_EE", 0x0425, 372}, {"lv_LV", 0x0426, 371}, {"lt_LT", 0x0427, 370},
    {"el_GR", 0x0408, 30},  {"tr_TR", 0x041F, 90},  {"he_IL", 0x040D, 972}, {"ar_SA", 0x0401, 966},
    {"th_TH", 0x041E, 66},  {"ja_JP", 0x0411, 81},  {"ko_KR", 0x0412, 82},  {"zh_CN", 0x0804, 86},
    {"zh_TW", 0x0404, 886}, {"vi_VN", 0x042A, 84},
};

UserLocale userLocale() {
  std::string name = vek::platform::environmentVariable("LC_ALL");
  // An LC_ALL that is set but empty counts as unset.
  if (name.empty()) name = vek::platform::environmentVariable("LANG");
  // Cuts off the encoding and modifier: "de_AT.UTF-8" becomes "de_AT". With neither sign present,
  // find_first_of gives npos and the name stays whole.
  name = name.substr(0, name.find_first_of(".@"));
  for (const PosixLocale& l : kPosixLocales)
    if (name == l.name) return {l.lcid, l.country};
  // "de_LI" is not listed, so "de" picks de_DE with 0x0407 and country 49. Names without a
  // two-letter language, such as "C" or "POSIX", and unlisted languages end as US English with
  // country 1.
  const std::string language = name.substr(0, name.find('_'));
  for (const PosixLocale& l : kPosixLocales)
    if (language.size() == 2 && std::strncmp(l.name, language.c_str(), 2) == 0) return {l.lcid, l.country};
  return {0x0409, 1};
}

int32_t codeToLcid(const char16_t* code) {
  if (!code) return 0;
  std::string key;
  for (int i = 0; i < 3; ++i) {
    char16_t c = code[i];
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    // A null character fails this test too, so a text shorter than three letters returns before
    // anything past its end is read.
    if (c < u'A' || c > u'Z') return 0;
    key.push_back(char(c));
  }
  // Reached only after three letters, so this unit can be read; a longer text is refused rather
  // than cut.
  if (code[3] != 0) return 0;
  auto it = maps().toLcid.find(key);
  return it == maps().toLcid.end() ? 0 : it->second;
}

// The table entry of an LCID, or of its primary language with the default sublanguage.
int32_t knownLcid(int32_t lcid) {
  if (lcid == 0x800 || lcid == 0x400) lcid = userLocale().lcid;
  if (maps().toCode.count(lcid)) return lcid;
  // Drops the sublanguage and any sort bits, then sets sublanguage 1: 0x540A is not listed and
  // becomes 0x040A (ESP), and 0x10407 becomes 0x0407 (DEU).
  const int32_t primary = (lcid & 0x3FF) | 0x400;
  return maps().toCode.count(primary) ? primary : 0;
}

}  // namespace

namespace vek::locale {

int32_t lcidOfLanguageCode(const char16_t* code) { return codeToLcid(code); }

const char* languageCodeOf(int32_t lcid) {
  const int32_t known = knownLcid(lcid);
  // knownLcid returns 0 or a key of toCode, so at() finds its entry.
  return known ? maps().toCode.at(known) : nullptr;
}

const std::u16string* wideLanguageCodeOf(int32_t lcid) {
  const int32_t known = knownLcid(lcid);
  // toWideCode has the same keys as toCode, as both are filled in one loop.
  return known ? &maps().toWideCode.at(known) : nullptr;
}

int32_t userLcid() { return userLocale().lcid; }

int32_t userCountry() { return userLocale().country; }

int32_t lcidOfLanguageCode(const char* code) {
  if (!code) return 0;
  // At most four characters are copied, so the fifth unit stays 0 as terminator. The fourth is
  // kept so that codeToLcid can see that a text such as "ENUX" is too long and give 0.
  char16_t wide[5] = {};
  for (int i = 0; i < 4 && code[i]; ++i) wide[i] = char16_t((unsigned char)code[i]);
  return lcidOfLanguageCode(wide);
}

}  // namespace vek::locale
