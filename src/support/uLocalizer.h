#pragma once

#include "uLanguageRes.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPair>
#include <QString>

// A window that re-captions itself when the language changes.
class ILocalizerListener
{
public:
    virtual ~ILocalizerListener() = default;
    virtual void TranslationChanged() = 0;
};

// The texts of one language: key -> text, keys matched without regard to
// case, kept in file order so that a saved file reads like the loaded one.
class TLanguageTexts
{
public:
    bool Find(const QString &Key, QString *Text = nullptr) const;
    // Replaces the text of a key already present, else appends the key.
    void Set(const QString &Key, const QString &Text);
    // Adds the key only when it is not present yet; returns whether it did.
    bool Add(const QString &Key, const QString &Text);
    int Count() const { return FEntries.size(); }
    const QList<QPair<QString, QString>> &Entries() const { return FEntries; }

private:
    QList<QPair<QString, QString>> FEntries;
    QHash<QString, int> FIndex; // lower-case key -> position in FEntries
};

struct TLocalizerLanguage
{
    int LocaleID = 0;
    QString Name; // derived from LocaleID
    TLanguageTexts Texts;
};

// Holds the languages of Language.ini and the active one, answers GetResStr
// for the active language and tells its listeners when the texts change.
// Language.ini: UTF-16LE with BOM; one section per language named by its
// Windows locale id in decimal, key="text" lines; a section
// "Custom Resource Strings" with the built-in English texts of all keys.
class TLocalizer : public QObject, public TResStringSource
{
    Q_OBJECT
public:
    // Makes itself the catalogue's translation source (the last one created
    // wins) and loads the compiled-in resources.
    explicit TLocalizer(QObject *Parent = nullptr);
    ~TLocalizer() override;

    // Makes this localizer the one GetResStr asks / stops that.
    void RegisterCustomStrings();
    void UnregisterCustomStrings();

    // The file Reload reads; set by LoadFromFile and OpenLanguageFile.
    QString FileName() const { return FFileName; }
    void SetFileName(const QString &FileName) { FFileName = FileName; }

    // Replaces the languages with those read from the file. A missing,
    // unreadable or oversized file leaves no languages and returns false;
    // a damaged one gives whatever sections and lines can be read. The active
    // language stays active when the file still has its locale id.
    bool LoadFromFile(const QString &FileName);
    bool Reload();
    // Replaces the languages with the compiled-in translation.
    bool LoadBuiltInTranslation();
    // Parses INI text already in memory (any of the encodings LoadFromFile
    // understands).
    bool LoadFromData(const QByteArray &Data);
    // Writes every language plus the English section, UTF-16LE with BOM.
    // The whole file or nothing: on failure the old file stays, ErrorString()
    // says why and a warning is logged.
    bool SaveToFile(const QString &FileName) const;
    QString ErrorString() const { return FErrorString; }
    QByteArray SaveToData() const;

    // Writes the built-in translation to FileName when the file is missing,
    // then reads the file.
    bool OpenLanguageFile(const QString &FileName);

    int LanguageCount() const { return FLanguages.size(); }
    const TLocalizerLanguage &Language(int Index) const { return FLanguages.at(Index); }
    // Position of the first language with this locale id, or -1.
    int FindLanguageIndex(int LocaleID) const;

    // -1 when no language is active (built-in English texts).
    int LanguageIndex() const { return FLanguageIndex; }
    // Negative: no language; past the last: the last one. Translates when the
    // active language changes.
    void SetLanguageIndex(int Index);
    // Locale id of the active language; 0 when none (English).
    int ActiveLocale() const;
    // Name of the active language; empty when none.
    QString ActiveLanguageName() const;

    // Reloads the file, activates the language at Index, fills its missing
    // texts and translates again. Returns the locale id to store (0 = English).
    int SelectLanguage(int Index);
    int SelectLanguageByLocale(int LocaleID) { return SelectLanguage(FindLanguageIndex(LocaleID)); }

    // Gives the active language a text for every catalogue key it lacks: its
    // own name for _Translator, the English text for every other key.
    void FillMissingTranslations();

    // Tells every listener and emits TranslationChanged.
    void Translate();

    // A listener is told once per Translate however often it was added.
    void AddListener(ILocalizerListener *Listener);
    void RemoveListener(ILocalizerListener *Listener);

    bool FindTranslation(const TResString &Key, QString *Text) const override;

    // Name shown for a language, from the platform's data for the locale id.
    static QString LanguageNameOf(int LocaleID);
    // The operating system's user-interface language as a Windows locale id.
    static int SystemDefaultLocaleId();
    // Windows locale id of a locale (1033 when it cannot be mapped).
    static int LocaleIdOf(const QLocale &Locale);
    // Locale of a Windows locale id; *Known false when the id is not mapped.
    static QLocale LocaleOf(int LocaleID, bool *Known = nullptr);
    // Resource path of the 16-pixel flag of a locale id; empty when none.
    static QString FlagResourcePath(int LocaleID);

Q_SIGNALS:
    void TranslationChanged();

private:
    bool ReplaceLanguages(QList<TLocalizerLanguage> Languages);

    QString FFileName;
    mutable QString FErrorString;
    QList<TLocalizerLanguage> FLanguages;
    int FLanguageIndex = -1;
    QList<ILocalizerListener *> FListeners;
};
