/*
 * Turns the bytes of a language file into per-language text tables, keeps one language active and
 * answers text lookups from it. Loading runs from DecodeIni through ParseIni to ReplaceLanguages,
 * which swaps the whole list and finds the active language again by its locale id. Lookups arrive
 * through FindTranslation, and a false answer sends the caller back to the English text.
 * SelectLanguage joins the steps in a fixed order: reload, activate, fill gaps, tell the
 * listeners. A static table maps between Qt locales and Windows locale ids for names, flags and
 * the system default.
 */
#include "uLocalizer.h"

#include "uFileSave.h"

#include <QFile>
#include <QFileInfo>
#include <QDebug>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <optional>

namespace {

// Far above any real language file (the full file is about 40 KB); a larger
// one is not read at all rather than held in memory.
constexpr qint64 MaxFileSize = 16 * 1024 * 1024;
// No catalogue key comes near this; longer keys are junk.
constexpr int MaxKeyLength = 256;
// Longer texts are taken as damage and fall back to the built-in text.
constexpr int MaxTextLength = 8192;

bool HasControlChar(QStringView S)
{
    // Tab counts as a control character too. Tabs around a key do no harm, since ParseIni trims
    // them first; one inside a key makes it unusable.
    return std::any_of(S.begin(), S.end(),
                       [](QChar C) { return C.unicode() < 0x20 || C.unicode() == 0x7F; });
}

bool IsUsableKey(QStringView Key)
{
    // Reading and writing share this test, so AppendSection does not write a key that ParseIni
    // would drop or would take for a section header or a comment.
    return !Key.isEmpty() && Key.size() <= MaxKeyLength && !HasControlChar(Key) &&
           !Key.contains(u'=') && !Key.startsWith(u'[') && !Key.startsWith(u';');
}

// Files without a byte-order mark: UTF-16 given away by its zero bytes,
// else UTF-8, else the Chinese ANSI code page the old files were kept in.
QString DecodeIni(const QByteArray &Data)
{
    // The mark is cut off before decoding. Were it left in the text, the first line would not
    // start with '[' and its section would be lost.
    if (Data.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringConverter::Utf16LE).decode(Data.mid(2));
    if (Data.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringConverter::Utf16BE).decode(Data.mid(2));
    if (Data.startsWith("\xEF\xBB\xBF"))
        return QStringDecoder(QStringConverter::Utf8).decode(Data.mid(3));

    // ASCII characters in UTF-16 have one zero byte each: 'A' is 41 00 in little-endian order, so
    // the zeros gather at odd offsets, and at even ones in big-endian order. In a 4096-byte probe
    // of plain ASCII text that gives 2048 zeros on one side and none on the other, well over the
    // limit of 512.
    const qsizetype Probe = std::min<qsizetype>(Data.size(), 4096);
    qsizetype EvenZeros = 0, OddZeros = 0;
    for (qsizetype I = 0; I < Probe; ++I)
        if (Data.at(I) == '\0')
            ++((I & 1) ? OddZeros : EvenZeros);
    // Has to come before the UTF-8 attempt: a zero byte is valid UTF-8, so ASCII text stored as
    // UTF-16 would decode there without an error, with a null after each letter.
    if (Probe >= 4) {
        if (OddZeros > Probe / 8 && EvenZeros * 4 < OddZeros)
            return QStringDecoder(QStringConverter::Utf16LE).decode(Data);
        if (EvenZeros > Probe / 8 && OddZeros * 4 < EvenZeros)
            return QStringDecoder(QStringConverter::Utf16BE).decode(Data);
    }

    QStringDecoder Utf8(QStringConverter::Utf8);
    QString Text = Utf8.decode(Data);
    if (!Utf8.hasError())
        return Text;
    QStringDecoder Ansi("GB18030");
    // Not every Qt build offers this codec. Without it, or when the bytes do not fit it, the
    // Latin-1 fallback below still maps each byte to a character, so ASCII section names and keys
    // stay readable.
    if (Ansi.isValid()) {
        Text = Ansi.decode(Data);
        if (!Ansi.hasError())
            return Text;
    }
    return QString::fromLatin1(Data);
}

QList<TLocalizerLanguage> ParseIni(const QString &Text)
{
    QList<TLocalizerLanguage> Languages;
    QHash<int, int> IndexOfId; // locale id -> index into Languages
    int Current = -1;          // index into Languages; -1 outside a language section
    qsizetype Pos = 0;
    const qsizetype End = Text.size();
    while (Pos < End) {
        qsizetype Eol = Pos;
        // Either character ends a line. With "\r\n" the '\n' then yields an empty line of its own,
        // which is skipped.
        while (Eol < End && Text.at(Eol) != u'\n' && Text.at(Eol) != u'\r')
            ++Eol;
        const QStringView Line = QStringView(Text).mid(Pos, Eol - Pos).trimmed();
        Pos = Eol + 1;
        if (Line.isEmpty() || Line.startsWith(u';'))
            continue;

        if (Line.startsWith(u'[')) {
            // A missing ']' is tolerated: "[2052" has size 5, so Close is 5 and mid(1, 4) gives
            // "2052", the same as for "[2052]".
            qsizetype Close = Line.lastIndexOf(u']');
            if (Close < 0)
                Close = Line.size();
            bool Ok = false;
            const int Id = Line.mid(1, Close - 1).trimmed().toInt(&Ok);
            // Reset before the id is checked, so that the lines under a rejected section are
            // dropped and do not land in the language before it. Ids of zero or less are refused
            // because ActiveLocale uses 0 for "no language".
            Current = -1;
            if (!Ok || Id <= 0)
                continue; // the English section and anything unknown
            // A repeated section adds to the language it names.
            const auto Known = IndexOfId.constFind(Id);
            if (Known != IndexOfId.constEnd()) {
                Current = *Known;
                continue;
            }
            TLocalizerLanguage L;
            L.LocaleID = Id;
            L.Name = TLocalizer::LanguageNameOf(Id);
            Languages.append(L);
            Current = int(Languages.size()) - 1;
            IndexOfId.insert(Id, Current);
            continue;
        }

        if (Current < 0)
            continue;
        // The first '=' splits the line, so a text may contain further ones but a key may not.
        const qsizetype Eq = Line.indexOf(u'=');
        if (Eq < 0)
            continue;
        const QStringView Key = Line.left(Eq).trimmed();
        QStringView Value = Line.mid(Eq + 1).trimmed();
        // Trimming comes before the quotes are removed, so spaces inside the quotes survive. One
        // pair is taken off: ""Hi"" gives "Hi" with its own quotes, which is how AppendSection
        // writes such a text.
        if (Value.size() >= 2 && Value.startsWith(u'"') && Value.endsWith(u'"'))
            Value = Value.mid(1, Value.size() - 2);
        if (!IsUsableKey(Key) || Value.size() > MaxTextLength)
            continue;
        // A repeated key keeps its first text, as the profile functions read it.
        Languages[Current].Texts.Add(Key.toString(), Value.toString());
    }
    return Languages;
}

QString OneLine(QString S)
{
    // A line break inside a text would end its line in the file, and the rest would be read as a
    // line of its own. "\r\n" turns into two spaces.
    S.replace(u'\r', u' ');
    S.replace(u'\n', u' ');
    return S;
}

void AppendSection(QString &Out, const QString &Name, const QList<QPair<QString, QString>> &Entries)
{
    Out += u'[' + Name + QStringLiteral("]\r\n");
    for (const auto &E : Entries) {
        if (!IsUsableKey(E.first))
            continue;
        Out += E.first + QStringLiteral("=\"") + OneLine(E.second) + QStringLiteral("\"\r\n");
    }
    Out += QStringLiteral("\r\n");
}

// One row serves both directions: LocaleIdOf searches by language and territory, LocaleOf by id.
// Row order matters in both, because each falls back to the first row that matches the language
// alone.
struct TLcidEntry
{
    QLocale::Language Language;
    QLocale::Territory Territory;
    int Id;
};

// Windows locale ids of the locales we can name. The first entry of a
// language is the one taken for that language in an unlisted territory.
const TLcidEntry LcidTable[] = {
    {QLocale::Chinese, QLocale::China, 2052},
    {QLocale::Chinese, QLocale::Taiwan, 1028},
    {QLocale::Chinese, QLocale::HongKong, 3076},
    {QLocale::Chinese, QLocale::Singapore, 4100},
    {QLocale::Chinese, QLocale::Macao, 5124},
    {QLocale::English, QLocale::UnitedStates, 1033},
    {QLocale::English, QLocale::UnitedKingdom, 2057},
    {QLocale::English, QLocale::Australia, 3081},
    {QLocale::English, QLocale::Canada, 4105},
    {QLocale::English, QLocale::NewZealand, 5129},
    {QLocale::English, QLocale::Ireland, 6153},
    {QLocale::English, QLocale::India, 16393},
    {QLocale::German, QLocale::Germany, 1031},
    {QLocale::German, QLocale::Switzerland, 2055},
    {QLocale::German, QLocale::Austria, 3079},
    {QLocale::French, QLocale::France, 1036},
    {QLocale::French, QLocale::Belgium, 2060},
    {QLocale::French, QLocale::Canada, 3084},
    {QLocale::French, QLocale::Switzerland, 4108},
    {QLocale::Spanish, QLocale::Spain, 3082},
    {QLocale::Spanish, QLocale::Mexico, 2058},
    {QLocale::Portuguese, QLocale::Brazil, 1046},
    {QLocale::Portuguese, QLocale::Portugal, 2070},
    {QLocale::Russian, QLocale::Russia, 1049},
    {QLocale::Italian, QLocale::Italy, 1040},
    {QLocale::Japanese, QLocale::Japan, 1041},
    {QLocale::Korean, QLocale::SouthKorea, 1042},
    {QLocale::Dutch, QLocale::Netherlands, 1043},
    {QLocale::Dutch, QLocale::Belgium, 2067},
    {QLocale::Polish, QLocale::Poland, 1045},
    {QLocale::Swedish, QLocale::Sweden, 1053},
    {QLocale::Turkish, QLocale::Turkey, 1055},
    {QLocale::Czech, QLocale::CzechRepublic, 1029},
    {QLocale::Danish, QLocale::Denmark, 1030},
    {QLocale::Finnish, QLocale::Finland, 1035},
    {QLocale::Greek, QLocale::Greece, 1032},
    {QLocale::Hungarian, QLocale::Hungary, 1038},
    {QLocale::NorwegianBokmal, QLocale::Norway, 1044},
    {QLocale::Ukrainian, QLocale::Ukraine, 1058},
    {QLocale::Arabic, QLocale::SaudiArabia, 1025},
    {QLocale::Hebrew, QLocale::Israel, 1037},
    {QLocale::Thai, QLocale::Thailand, 1054},
    {QLocale::Vietnamese, QLocale::Vietnam, 1066},
    {QLocale::Indonesian, QLocale::Indonesia, 1057},
};

constexpr int EnglishUnitedStates = 1033;

bool IsTraditionalChineseId(int Id)
{
    // Taiwan, Hong Kong and Macao. A new Chinese row written in traditional script has to be added
    // here too, or LocaleIdOf will offer it for simplified Chinese.
    return Id == 1028 || Id == 3076 || Id == 5124;
}

} // namespace

// --- TLanguageTexts ---------------------------------------------------------

bool TLanguageTexts::Find(const QString &Key, QString *Text) const
{
    const auto It = FIndex.constFind(Key.toLower());
    if (It == FIndex.constEnd())
        return false;
    if (Text)
        *Text = FEntries.at(*It).second;
    return true;
}

void TLanguageTexts::Set(const QString &Key, const QString &Text)
{
    // A key already present keeps its place and its original spelling; only the text changes.
    const auto It = FIndex.constFind(Key.toLower());
    if (It != FIndex.constEnd())
        FEntries[*It].second = Text;
    else
        Add(Key, Text);
}

bool TLanguageTexts::Add(const QString &Key, const QString &Text)
{
    const QString Lower = Key.toLower();
    if (FIndex.contains(Lower))
        return false;
    // The size before the append is the position the new entry is about to take. Entries are never
    // removed one by one, so the stored positions stay valid.
    FIndex.insert(Lower, FEntries.size());
    FEntries.append({Key, Text});
    return true;
}

// --- TLocalizer ---------------------------------------------------------------

TLocalizer::TLocalizer(QObject *Parent) : QObject(Parent)
{
    // The built-in translation and the flags cannot be opened before this has run.
    InitLanguageResources();
    RegisterCustomStrings();
}

TLocalizer::~TLocalizer()
{
    UnregisterCustomStrings();
}

void TLocalizer::RegisterCustomStrings()
{
    SetResStringSource(this);
}

void TLocalizer::UnregisterCustomStrings()
{
    // Another localizer may have registered since; clearing the source regardless would cut that
    // one off.
    if (ResStringSource() == this)
        SetResStringSource(nullptr);
}

bool TLocalizer::ReplaceLanguages(QList<TLocalizerLanguage> Languages)
{
    // Taken before the list is replaced, because ActiveLocale looks into the old list. The id is
    // remembered and not the index, since a language may move: 1031 at index 1 may be at index 0
    // in the new file.
    const int OldLocale = ActiveLocale();
    FLanguages = std::move(Languages);
    FLanguageIndex = OldLocale ? FindLanguageIndex(OldLocale) : -1;
    // Listeners are told here only when the active language has vanished. When it is still there,
    // its texts may differ from before, and SelectLanguage translates afterwards for that reason.
    if (OldLocale && FLanguageIndex < 0)
        Translate(); // the active language is gone: back to English
    return true;
}

bool TLocalizer::LoadFromData(const QByteArray &Data)
{
    if (Data.size() > MaxFileSize) {
        ReplaceLanguages({});
        return false;
    }
    return ReplaceLanguages(ParseIni(DecodeIni(Data)));
}

bool TLocalizer::LoadFromFile(const QString &FileName)
{
    // Stored before the file is opened, so that Reload tries the same path again even if this
    // attempt fails.
    FFileName = FileName;
    QFile F(FileName);
    if (!F.open(QIODevice::ReadOnly) || F.size() > MaxFileSize) {
        ReplaceLanguages({});
        return false;
    }
    // read() with a bound: size() is 0 for some special files.
    const QByteArray Data = F.read(MaxFileSize + 1);
    return LoadFromData(Data);
}

bool TLocalizer::Reload()
{
    // With no file set the current languages stay as they are, whereas a file that cannot be read
    // clears them.
    if (FFileName.isEmpty())
        return false;
    return LoadFromFile(FFileName);
}

bool TLocalizer::LoadBuiltInTranslation()
{
    // FFileName is left alone, so a later Reload, and with it SelectLanguage, goes back to the
    // file that was set before.
    QFile F(BuiltInTranslationPath());
    if (!F.open(QIODevice::ReadOnly)) {
        ReplaceLanguages({});
        return false;
    }
    return LoadFromData(F.readAll());
}

QByteArray TLocalizer::SaveToData() const
{
    QString Out;
    for (const TLocalizerLanguage &L : FLanguages)
        AppendSection(Out, QString::number(L.LocaleID), L.Texts.Entries());

    QList<QPair<QString, QString>> English;
    for (const TResString *R : ResStrings())
        English.append({QString::fromLatin1(R->Name), BuiltInResStr(*R)});
    AppendSection(Out, QString::fromLatin1(CustomResourceStringsSection), English);

    // The encoder adds no byte-order mark unless told to, so the mark is put in front by hand.
    // DecodeIni relies on it to recognise the encoding without guessing.
    QStringEncoder Enc(QStringConverter::Utf16LE);
    return QByteArray("\xFF\xFE", 2) + QByteArray(Enc.encode(Out));
}

bool TLocalizer::SaveToFile(const QString &FileName) const
{
    QString Error;
    if (SaveWholeFile(FileName, SaveToData(), &Error)) {
        // A success clears the message of an earlier failure. The member is mutable because this
        // method is const.
        FErrorString.clear();
        return true;
    }
    FErrorString = Error;
    qWarning().noquote() << Error;
    return false;
}

bool TLocalizer::OpenLanguageFile(const QString &FileName)
{
    if (!QFileInfo::exists(FileName)) {
        // SaveToFile writes whatever languages are held, so the built-in ones must be loaded
        // first. If the file cannot be written, the read below finds nothing, leaves no languages
        // and returns false.
        LoadBuiltInTranslation();
        SaveToFile(FileName);
    }
    return LoadFromFile(FileName);
}

int TLocalizer::FindLanguageIndex(int LocaleID) const
{
    for (int I = 0; I < FLanguages.size(); ++I)
        if (FLanguages.at(I).LocaleID == LocaleID)
            return I;
    return -1;
}

void TLocalizer::SetLanguageIndex(int Index)
{
    int New = -1;
    // With three languages, index 7 becomes 2 and -5 becomes -1. An empty list gives -1 for any
    // index.
    if (Index >= 0 && !FLanguages.isEmpty())
        New = std::min(Index, int(FLanguages.size()) - 1);
    if (New == FLanguageIndex)
        return;
    FLanguageIndex = New;
    Translate();
}

int TLocalizer::ActiveLocale() const
{
    return FLanguageIndex >= 0 ? FLanguages.at(FLanguageIndex).LocaleID : 0;
}

QString TLocalizer::ActiveLanguageName() const
{
    return FLanguageIndex >= 0 ? FLanguages.at(FLanguageIndex).Name : QString();
}

int TLocalizer::SelectLanguage(int Index)
{
    // Index refers to the list as it is after this reload. The final Translate is needed even when
    // the index does not change, because SetLanguageIndex then returns early while the reload or
    // the filling may have changed texts. When the index does change, listeners are told more than
    // once.
    Reload();
    SetLanguageIndex(Index);
    FillMissingTranslations();
    Translate();
    return ActiveLocale();
}

void TLocalizer::FillMissingTranslations()
{
    if (FLanguageIndex < 0)
        return;
    TLocalizerLanguage &L = FLanguages[FLanguageIndex];
    // A file written before a key was added lacks it: the built-in
    // translation's text for it, where there is one, keeps the language whole.
    std::optional<TLanguageTexts> BuiltIn;
    for (const TResString *R : ResStrings()) {
        const QString Name = QString::fromLatin1(R->Name);
        if (L.Texts.Find(Name))
            continue;
        // The starting value is the English text, or for resTranslator the language's own name.
        // The lookup in the built-in translation below overwrites it only on a hit.
        QString Text = R == &resTranslator ? L.Name : BuiltInResStr(*R);
        if (R != &resTranslator) {
            // The built-in translation is parsed when the first gap turns up, and once per call.
            // Creating the table before the file is opened means that a failed open is not
            // repeated for each missing key.
            if (!BuiltIn) {
                BuiltIn.emplace();
                QFile F(BuiltInTranslationPath());
                if (F.open(QIODevice::ReadOnly))
                    for (const TLocalizerLanguage &B : ParseIni(DecodeIni(F.readAll())))
                        if (B.LocaleID == L.LocaleID)
                            *BuiltIn = B.Texts;
            }
            BuiltIn->Find(Name, &Text);
        }
        // Changes the table in memory; the file gets these texts only if SaveToFile is called
        // later.
        L.Texts.Add(Name, Text);
    }
}

void TLocalizer::Translate()
{
    // A listener may remove itself (or another) while being told.
    const QList<ILocalizerListener *> Snapshot = FListeners;
    // The loop runs over the copy and checks the live list before each call, so a listener removed
    // during the round is not called through a stale pointer. One added during the round waits for
    // the next.
    for (ILocalizerListener *Listener : Snapshot)
        if (FListeners.contains(Listener))
            Listener->TranslationChanged();
    Q_EMIT TranslationChanged();
}

void TLocalizer::AddListener(ILocalizerListener *Listener)
{
    if (Listener && !FListeners.contains(Listener))
        FListeners.append(Listener);
}

void TLocalizer::RemoveListener(ILocalizerListener *Listener)
{
    FListeners.removeAll(Listener);
}

bool TLocalizer::FindTranslation(const TResString &Key, QString *Text) const
{
    // With no language active the caller gets false and uses the English text.
    if (FLanguageIndex < 0)
        return false;
    return FLanguages.at(FLanguageIndex).Texts.Find(QString::fromLatin1(Key.Name), Text);
}

QString TLocalizer::LanguageNameOf(int LocaleID)
{
    bool Known = false;
    const QLocale L = LocaleOf(LocaleID, &Known);
    // An id with no match in the table still gets a distinct label: 9999 gives "LCID 9999".
    if (!Known)
        return QStringLiteral("LCID %1").arg(LocaleID);
    const QString Territory = L.nativeTerritoryName();
    const QString Language = L.nativeLanguageName();
    return Territory.isEmpty() ? Language : Language + " (" + Territory + ')';
}

int TLocalizer::LocaleIdOf(const QLocale &Locale)
{
    const QLocale::Language Lang = Locale.language();
    if (Lang == QLocale::Chinese) {
        // The script decides where the territory alone does not (zh_Hant_CN).
        const bool Traditional = Locale.script() == QLocale::TraditionalChineseScript;
        for (const TLcidEntry &E : LcidTable)
            if (E.Language == Lang && E.Territory == Locale.territory() &&
                IsTraditionalChineseId(E.Id) == Traditional)
                return E.Id;
        // Reached when no Chinese row fits both territory and script. zh_Hant_CN passes over 2052
        // because that row is not traditional, and ends as 1028; zh_Hans_TW ends as 2052.
        return Traditional ? 1028 : 2052;
    }
    // The exact pair comes first, then the language alone: de_AT gives 3079, while de_LI has no
    // row and takes the first German one, 1031.
    for (const TLcidEntry &E : LcidTable)
        if (E.Language == Lang && E.Territory == Locale.territory())
            return E.Id;
    for (const TLcidEntry &E : LcidTable)
        if (E.Language == Lang)
            return E.Id;
    return EnglishUnitedStates;
}

// An id without a row borrows the first one with the same low ten bits: 5127 is 0x1407, its low
// bits are 7 as in 1031 (0x407), so the result is German for Germany and counts as known.
QLocale TLocalizer::LocaleOf(int LocaleID, bool *Known)
{
    if (Known)
        *Known = true;
    for (const TLcidEntry &E : LcidTable)
        if (E.Id == LocaleID)
            return QLocale(E.Language, E.Territory);
    // Same primary language (low ten bits), another sublanguage.
    if (LocaleID > 0)
        for (const TLcidEntry &E : LcidTable)
            if ((E.Id & 0x3FF) == (LocaleID & 0x3FF))
                return QLocale(E.Language, E.Territory);
    if (Known)
        *Known = false;
    return QLocale::c();
}

int TLocalizer::SystemDefaultLocaleId()
{
    const QLocale System = QLocale::system();
    // The user-interface language list honours LANGUAGE before LC_MESSAGES.
    const QStringList Ui = System.uiLanguages();
    QLocale L = Ui.isEmpty() ? System : QLocale(Ui.first());
    // "C" names no real language. The system locale is tried next, and if that is "C" as well,
    // English (United States) is the answer.
    if (L.language() == QLocale::C || L.language() == QLocale::AnyLanguage)
        L = System;
    if (L.language() == QLocale::C || L.language() == QLocale::AnyLanguage)
        return EnglishUnitedStates;
    return LocaleIdOf(L);
}

QString TLocalizer::FlagResourcePath(int LocaleID)
{
    // A static method can be called before any localizer exists, so it cannot rely on the
    // constructor having made the flags available.
    InitLanguageResources();
    const QString Path = QStringLiteral(":/flags/_%1.png").arg(LocaleID);
    return QFile::exists(Path) ? Path : QString();
}
