/*
 * Parses INI bytes into a list of lines, answers lookups from that list and joins the lines again
 * for saving. A line keeps its raw bytes beside the parsed kind, name and value, so Content gives
 * back untouched lines unchanged. Lookups scan the list each time, and an index they return holds
 * only until a line is inserted or removed. Edits change the list and set the modified flag, which
 * UpdateFile clears after a successful save. Separate functions choose the folder a settings file
 * lives in.
 */
#include "uIniFile.h"

#include "uFileSave.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const char Utf8Bom[] = "\xEF\xBB\xBF";

QString Unquoted(const QString &Text)
{
    if (Text.size() >= 2) {
        const QChar First = Text.front();
        if ((First == u'"' || First == u'\'') && Text.back() == First)
            return Text.mid(1, Text.size() - 2);
    }
    return Text;
}

QString WithoutLineBreaks(QString Text)
{
    Text.remove(u'\r');
    Text.remove(u'\n');
    return Text;
}

bool SameName(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

bool IsBlank(const QByteArray &Raw)
{
    return Raw.trimmed().isEmpty();
}

// Accepts ASCII digits and letters only; -1 marks anything else. The caller must still compare
// with its base, since 'a' gives 10 in decimal text too.
int HexDigit(QChar C)
{
    const ushort U = C.unicode();
    if (U >= '0' && U <= '9')
        return U - '0';
    if (U >= 'a' && U <= 'f')
        return U - 'a' + 10;
    if (U >= 'A' && U <= 'F')
        return U - 'A' + 10;
    return -1;
}

} // namespace

TIniFile::TIniFile(const QString &FileName) : FFileName(FileName)
{
    if (FFileName.isEmpty())
        return;
    // Missing and unreadable are told apart before opening: UpdateFile may create a missing file
    // but refuses an unreadable one.
    const QFileInfo Info(FFileName);
    if (!Info.exists()) {
        FLoadStatus = lsMissing;
        return;
    }
    QFile File(FFileName);
    if (Info.isDir() || !File.open(QIODevice::ReadOnly)) {
        FLoadStatus = lsUnreadable;
        return;
    }
    const QByteArray Data = File.readAll();
    if (File.error() != QFileDevice::NoError) {
        FLoadStatus = lsUnreadable;
        return;
    }
    SetContent(Data);
    FModified = false;
}

// Splits at \n and takes a \r just before it into the ending. "a=1\r\nb" becomes "a=1" with "\r\n"
// and "b" with an empty ending; a final newline adds no empty line.
void TIniFile::SetContent(const QByteArray &Data)
{
    FLines.clear();
    qsizetype Start = 0;
    while (Start < Data.size()) {
        const qsizetype Nl = Data.indexOf('\n', Start);
        TLine Line;
        if (Nl < 0) {
            Line.Raw = Data.mid(Start);
            Start = Data.size();
        } else {
            qsizetype End = Nl;
            if (End > Start && Data.at(End - 1) == '\r') {
                --End;
                Line.Eol = "\r\n";
            } else {
                Line.Eol = "\n";
            }
            Line.Raw = Data.mid(Start, End - Start);
            Start = Nl + 1;
        }
        ParseLine(Line, FLines.isEmpty());
        FLines.append(Line);
    }
    FLoadStatus = lsLoaded;
    FModified = true;
}

QByteArray TIniFile::Content() const
{
    QByteArray Out;
    for (const TLine &Line : FLines)
        Out += Line.Raw + Line.Eol;
    return Out;
}

// Sets kind, name and value from Raw and leaves Raw alone, so a byte order mark is skipped for
// matching yet still saved. The first "=" splits: "a = b=c" gives "a" and "b=c". Text after a
// value is part of it, so "x=5 ; note" is no integer.
void TIniFile::ParseLine(TLine &Line, bool First)
{
    Line.Kind = lkOther;
    Line.Name.clear();
    Line.Value.clear();
    const QByteArray Raw = First && Line.Raw.startsWith(Utf8Bom) ? Line.Raw.mid(3) : Line.Raw;
    const QString Text = QString::fromUtf8(Raw).trimmed();
    if (Text.isEmpty() || Text.front() == u';' || Text.front() == u'#')
        return;
    if (Text.front() == u'[') {
        const qsizetype Close = Text.indexOf(u']');
        // Without a closing bracket the line stays lkOther, and keys below it belong to the
        // section above.
        if (Close > 0) {
            Line.Kind = lkSection;
            Line.Name = Text.mid(1, Close - 1).trimmed();
        }
        return;
    }
    const qsizetype Eq = Text.indexOf(u'=');
    if (Eq <= 0)
        return;
    const QString Key = Text.left(Eq).trimmed();
    if (Key.isEmpty())
        return;
    Line.Kind = lkKey;
    Line.Name = Key;
    Line.Value = Unquoted(Text.mid(Eq + 1).trimmed());
}

int TIniFile::FindSection(const QString &Section) const
{
    for (int I = 0; I < FLines.size(); ++I)
        if (FLines[I].Kind == lkSection && SameName(FLines[I].Name, Section))
            return I;
    return -1;
}

int TIniFile::SectionEnd(int Header) const
{
    int I = Header + 1;
    while (I < FLines.size() && FLines[I].Kind != lkSection)
        ++I;
    return I;
}

// Searches only the first section of that name; keys under a repeated header are not found.
int TIniFile::FindKey(const QString &Section, const QString &Ident) const
{
    const int Header = FindSection(Section);
    if (Header < 0)
        return -1;
    const int End = SectionEnd(Header);
    for (int I = Header + 1; I < End; ++I)
        if (FLines[I].Kind == lkKey && SameName(FLines[I].Name, Ident))
            return I;
    return -1;
}

bool TIniFile::SectionExists(const QString &Section) const
{
    return FindSection(Section) >= 0;
}

bool TIniFile::ValueExists(const QString &Section, const QString &Ident) const
{
    return FindKey(Section, Ident) >= 0;
}

QStringList TIniFile::ReadSections() const
{
    QStringList Names;
    for (const TLine &Line : FLines)
        if (Line.Kind == lkSection && !Names.contains(Line.Name, Qt::CaseInsensitive))
            Names.append(Line.Name);
    return Names;
}

QStringList TIniFile::ReadSection(const QString &Section) const
{
    QStringList Keys;
    const int Header = FindSection(Section);
    if (Header < 0)
        return Keys;
    const int End = SectionEnd(Header);
    for (int I = Header + 1; I < End; ++I)
        if (FLines[I].Kind == lkKey && !Keys.contains(FLines[I].Name, Qt::CaseInsensitive))
            Keys.append(FLines[I].Name);
    return Keys;
}

QString TIniFile::ReadString(const QString &Section, const QString &Ident,
                             const QString &Default) const
{
    const int I = FindKey(Section, Ident);
    // A key with an empty value counts as found and gives the empty text, not Default.
    return I < 0 ? Default : FLines[I].Value;
}

// Value is written only on success. A sign works with both bases: "-$10" gives -16.
bool TIniFile::ParseInteger(const QString &Text, int &Value)
{
    const QString T = Text.trimmed();
    qsizetype I = 0;
    bool Negative = false;
    if (I < T.size() && (T[I] == u'+' || T[I] == u'-')) {
        Negative = T[I] == u'-';
        ++I;
    }
    int Base = 10;
    if (I < T.size() && T[I] == u'$') {
        Base = 16;
        ++I;
    } else if (I + 1 < T.size() && T[I] == u'0' && (T[I + 1] == u'x' || T[I + 1] == u'X')) {
        Base = 16;
        I += 2;
    }
    if (I >= T.size())
        return false;
    // Decimal must fit a signed 32-bit value; hexadecimal may use all 32 bits
    // ($FFFFFFFF is -1).
    const quint64 Limit = Base == 16 ? 0xFFFFFFFFull : (Negative ? 0x80000000ull : 0x7FFFFFFFull);
    quint64 Acc = 0;
    for (; I < T.size(); ++I) {
        const int D = HexDigit(T[I]);
        if (D < 0 || D >= Base)
            return false;
        Acc = Acc * quint64(Base) + quint64(D);
        // Checking after each digit keeps Acc within 32 bits before the next step, so the 64-bit
        // product cannot overflow on long input.
        if (Acc > Limit)
            return false;
    }
    quint32 Bits = quint32(Acc);
    // Negation is done unsigned, where 0x80000000 maps to itself; "-2147483648" thus gets through
    // without signed overflow.
    if (Negative)
        Bits = 0u - Bits;
    Value = qint32(Bits);
    return true;
}

int TIniFile::ReadInteger(const QString &Section, const QString &Ident, int Default) const
{
    const int I = FindKey(Section, Ident);
    int Value = 0;
    if (I < 0 || !ParseInteger(FLines[I].Value, Value))
        return Default;
    return Value;
}

bool TIniFile::ReadBool(const QString &Section, const QString &Ident, bool Default) const
{
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

QByteArray TIniFile::DefaultEol() const
{
    for (const TLine &Line : FLines)
        if (!Line.Eol.isEmpty())
            return Line.Eol;
    return "\n";
}

// At may equal the line count, which appends. A last line without an ending is given one first, or
// the new text would run on in the same line.
void TIniFile::InsertLine(int At, const QByteArray &Raw)
{
    const QByteArray Eol = DefaultEol();
    if (At == FLines.size() && !FLines.isEmpty() && FLines.last().Eol.isEmpty())
        FLines.last().Eol = Eol;
    TLine Line;
    Line.Raw = Raw;
    Line.Eol = Eol;
    ParseLine(Line, At == 0);
    FLines.insert(At, Line);
    FModified = true;
}

void TIniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    // Names are trimmed as ParseLine trims them, or the lookup would miss an existing line.
    const QString S = WithoutLineBreaks(Section).trimmed();
    const QString K = WithoutLineBreaks(Ident).trimmed();
    const QString V = WithoutLineBreaks(Value);

    const int Found = FindKey(S, K);
    if (Found >= 0) {
        TLine &Line = FLines[Found];
        // The stored value is unquoted, so writing x where the file has "x" changes nothing and
        // the quotes stay.
        if (Line.Value == V)
            return; // the line keeps its own spacing
        // Keep the key as it is spelt in the file.
        Line.Raw = (Line.Name + u'=' + V).toUtf8();
        ParseLine(Line, Found == 0);
        FModified = true;
        return;
    }
    const QByteArray KeyRaw = (K + u'=' + V).toUtf8();
    const int Header = FindSection(S);
    if (Header >= 0) {
        // Steps back over trailing blank lines. With the header at 4, a key at 5, a blank at 6 and
        // the next header at 7, At goes from 7 to 6 and the gap between the sections stays.
        int At = SectionEnd(Header);
        while (At - 1 > Header && IsBlank(FLines[At - 1].Raw))
            --At;
        InsertLine(At, KeyRaw);
        return;
    }
    if (!FLines.isEmpty() && !IsBlank(FLines.last().Raw))
        InsertLine(FLines.size(), QByteArray());
    InsertLine(FLines.size(), (u'[' + S + u']').toUtf8());
    InsertLine(FLines.size(), KeyRaw);
}

void TIniFile::WriteInteger(const QString &Section, const QString &Ident, int Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

void TIniFile::WriteBool(const QString &Section, const QString &Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::DeleteKey(const QString &Section, const QString &Ident)
{
    const int I = FindKey(Section, Ident);
    if (I >= 0) {
        FLines.remove(I);
        FModified = true;
    }
}

void TIniFile::EraseSection(const QString &Section)
{
    // Repeated sections of this name all go. The search starts anew each time because a removal
    // shifts the indexes.
    for (int Header = FindSection(Section); Header >= 0; Header = FindSection(Section)) {
        FLines.remove(Header, SectionEnd(Header) - Header);
        FModified = true;
    }
}

bool TIniFile::UpdateFile()
{
    FErrorString.clear();
    if (FFileName.isEmpty()) {
        FErrorString = QStringLiteral("no file name");
        return false;
    }
    // Tested before the modified flag, so an unreadable file reports failure even when nothing was
    // changed.
    if (FLoadStatus == lsUnreadable) {
        FErrorString = QStringLiteral("%1 could not be read and is left as it is").arg(FFileName);
        return false;
    }
    if (!FModified)
        return true;
    if (!SaveWholeFile(FFileName, Content(), &FErrorString))
        return false;
    // Reached only after a full save; on failure the flag stays set and a later call tries again.
    FModified = false;
    FLoadStatus = lsLoaded;
    return true;
}

// The first folder found wins: Dir, the environment variable, the executable's folder, the current
// folder. It is used when it and a file already there are writable and the program is not
// installed; otherwise the user's configuration folder is taken.
TSettingsLocation SettingsFileLocation(const QString &Name, const QString &Dir)
{
    QString Folder = Dir;
    // Tests and the screenshot script keep their settings files apart.
    if (Folder.isEmpty())
        Folder = qEnvironmentVariable("QELIO_CONFIG_DIR");
    bool Installed = false;
    // applicationDirPath needs an application object; without one the current folder serves.
    // Installed can become true only here, so a folder given by the caller or the environment is
    // not treated as an installed copy.
    if (Folder.isEmpty() && QCoreApplication::instance()) {
        Folder = QCoreApplication::applicationDirPath();
        // An installed copy (its desktop entry under ../share) keeps settings
        // per user, never beside the program, even when run as root.
        Installed = QFileInfo::exists(
            QDir(Folder).filePath(QStringLiteral("../share/applications/qelio.desktop")));
    }
    if (Folder.isEmpty())
        Folder = QDir::currentPath();

    TSettingsLocation Loc;
    Loc.PreferredPath = QDir(Folder).filePath(Name);
    const QFileInfo FolderInfo(Folder);
    const QFileInfo FileInfo(Loc.PreferredPath);
    // The file is replaced by a rename, so the folder itself must be writable.
    if (!Installed && FolderInfo.isDir() && FolderInfo.isWritable() &&
        (!FileInfo.exists() || (FileInfo.isFile() && FileInfo.isWritable()))) {
        Loc.Path = Loc.PreferredPath;
        return Loc;
    }
    QString Config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (Config.isEmpty())
        Config = QDir::homePath() + QStringLiteral("/.config");
    const QString UserFolder = QDir(Config).filePath(QStringLiteral("QelIO"));
    QDir().mkpath(UserFolder);
    Loc.Path = QDir(UserFolder).filePath(Name);
    // For an installed copy the user folder is the regular place, so it is no fallback and
    // PreferredPath is set to match.
    Loc.Fallback = !Installed;
    if (Installed)
        Loc.PreferredPath = Loc.Path;
    return Loc;
}

TSettingsLocation CfgIniLocation()
{
    return SettingsFileLocation(QStringLiteral("Cfg.ini"));
}
