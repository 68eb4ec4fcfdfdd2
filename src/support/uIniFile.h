#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// An INI text file with the Windows profile rules: section and key names
// match without regard to case, a read takes the first match, a write
// updates that line in place or adds the key at the end of its section (the
// section at the end of the file), and every other line is kept byte for
// byte. Changes are held in memory until UpdateFile(), which replaces the
// file atomically. Text is UTF-8.
class TIniFile
{
public:
    enum TLoadStatus {
        lsLoaded,    // the file was read
        lsMissing,   // no such file: every read gives its default
        lsUnreadable // the file exists but could not be read
    };

    // Reads FileName when it exists. An empty name gives an empty file that
    // cannot be saved.
    explicit TIniFile(const QString &FileName = QString());

    QString FileName() const { return FFileName; }
    TLoadStatus LoadStatus() const { return FLoadStatus; }
    bool Modified() const { return FModified; }

    // Replaces the content with Data, as if it had been read from the file.
    void SetContent(const QByteArray &Data);
    QByteArray Content() const;

    bool SectionExists(const QString &Section) const;
    bool ValueExists(const QString &Section, const QString &Ident) const;
    // Section names in file order (the first spelling of each) and the key
    // names of a section's first occurrence.
    QStringList ReadSections() const;
    QStringList ReadSection(const QString &Section) const;

    // The trimmed value, one pair of enclosing quotes removed.
    QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const;
    // Decimal, or hexadecimal after "$" or "0x", optional sign, 32 bits;
    // anything else (empty, "12abc", out of range) gives Default.
    int ReadInteger(const QString &Section, const QString &Ident, int Default) const;
    // Any integer other than 0 is true; text that is no integer gives Default.
    bool ReadBool(const QString &Section, const QString &Ident, bool Default) const;

    // Line breaks in names and values are dropped: a value can never start a
    // line of its own.
    void WriteString(const QString &Section, const QString &Ident, const QString &Value);
    void WriteInteger(const QString &Section, const QString &Ident, int Value);
    void WriteBool(const QString &Section, const QString &Ident, bool Value);
    void DeleteKey(const QString &Section, const QString &Ident);
    void EraseSection(const QString &Section);

    // Writes the content to a temporary file beside the target and renames it
    // over the target, so a failed write leaves the old file as it was. Does
    // nothing when unchanged. Refuses to overwrite a file that exists but
    // could not be read. False on failure, with ErrorString() set.
    bool UpdateFile();
    QString ErrorString() const { return FErrorString; }

    // The text-to-integer rule of ReadInteger, for other readers of such text.
    static bool ParseInteger(const QString &Text, int &Value);

private:
    enum TLineKind { lkOther, lkSection, lkKey };
    struct TLine
    {
        QByteArray Raw; // the line without its ending, as in the file
        QByteArray Eol; // "\n", "\r\n" or empty on a last line without one
        TLineKind Kind = lkOther;
        QString Name;  // section or key name, trimmed
        QString Value; // key value, trimmed and unquoted
    };

    static void ParseLine(TLine &Line, bool First);
    int FindSection(const QString &Section) const;
    int SectionEnd(int Header) const;
    int FindKey(const QString &Section, const QString &Ident) const;
    QByteArray DefaultEol() const;
    void InsertLine(int At, const QByteArray &Raw);
    static TLine MakeKeyLine(const QString &Ident, const QString &Value);

    QString FFileName;
    QVector<TLine> FLines;
    TLoadStatus FLoadStatus = lsMissing;
    bool FModified = false;
    QString FErrorString;
};

// Where a settings file lives: next to the executable, or, when that folder
// cannot be written (an installed program), in the user's configuration
// folder "QelIO".
struct TSettingsLocation
{
    QString Path;          // the file to read and write
    QString PreferredPath; // the file next to the executable
    bool Fallback = false; // Path is in the user's configuration folder
};

// Dir is the folder to prefer; empty means the folder named by the environment
// variable QELIO_CONFIG_DIR when set (tests), else the executable's folder. The
// fallback folder is created when it is chosen.
TSettingsLocation SettingsFileLocation(const QString &Name, const QString &Dir = QString());
// Cfg.ini, chosen as above.
TSettingsLocation CfgIniLocation();
