/*
 * Keeps a fixed set of control values in memory and moves them to and from an INI file. The
 * PropNames table drives it all: a position in the table gives the section and key in the file,
 * the public "Control.Property" name, and, through IntField or TextField, the member of
 * TPropValues that holds the value. Restore and Store walk the table, while Value and SetValue
 * look up one name in it. Restore changes only the values it can use, so the defaults or earlier
 * values remain for the rest.
 */
#include "uPropStore.h"

namespace {

// One stored value: Control is the INI section and Property the key within it.
struct TPropName
{
    const char *Control;
    const char *Property;
    bool IsInt;
};

// Stored order.
const TPropName PropNames[] = {
    {"cxGroupBoxLog", "Width", true},      {"dxBarComboBaud", "Text", false},
    {"dxBarComboByteSize", "Text", false}, {"dxBarComboCommName", "Text", false},
    {"dxBarComboFC", "Text", false},       {"dxBarComboParity", "Text", false},
    {"dxBarComboStopBits", "Text", false}, {"TimerSend", "Interval", true},
    {"tmrRefresh", "Interval", true},
};
constexpr int PropCount = int(sizeof(PropNames) / sizeof(PropNames[0]));

QString FullName(const TPropName &P)
{
    return QString::fromLatin1(P.Control) + u'.' + QString::fromLatin1(P.Property);
}

int IndexOf(const QString &Name)
{
    // Names are compared without regard to case, so "timersend.interval" finds index 7.
    for (int I = 0; I < PropCount; ++I)
        if (FullName(PropNames[I]).compare(Name, Qt::CaseInsensitive) == 0)
            return I;
    return -1;
}

// V is TPropValues or const TPropValues.
template <typename TV> auto IntField(TV &V, int Index) -> decltype(&V.LogWidth)
{
    // These indexes are positions in PropNames. Adding or moving a table row means changing the
    // cases here and in TextField, or a value ends up under another control's name.
    switch (Index) {
    case 0:
        return &V.LogWidth;
    case 7:
        return &V.TimerSendInterval;
    case 8:
        return &V.RefreshInterval;
    default:
        return nullptr;
    }
}

// Counterpart of IntField for the text rows. Each table index is served by exactly one of the two,
// so callers may use this result without a null test once IntField has returned null.
template <typename TV> auto TextField(TV &V, int Index) -> decltype(&V.BaudText)
{
    switch (Index) {
    case 1:
        return &V.BaudText;
    case 2:
        return &V.ByteSizeText;
    case 3:
        return &V.CommNameText;
    case 4:
        return &V.FCText;
    case 5:
        return &V.ParityText;
    case 6:
        return &V.StopBitsText;
    default:
        return nullptr;
    }
}

// A width may be 0 (hidden area); a timer interval must be at least 1 ms.
bool Acceptable(int Index, int Value)
{
    // Index 0 is the log width, and the other integer rows are timer intervals.
    return Index == 0 ? Value >= 0 : Value >= 1;
}

} // namespace

TSettingsLocation TPropStore::DefaultLocation()
{
    return SettingsFileLocation(StorageName());
}

TPropStore::TPropStore(const QString &FileName) : FFileName(FileName)
{}

QStringList TPropStore::PropertyNames()
{
    QStringList Names;
    for (const TPropName &P : PropNames)
        Names.append(FullName(P));
    return Names;
}

QVariant TPropStore::Value(const QString &Name) const
{
    const int I = IndexOf(Name);
    if (I < 0)
        return QVariant();
    // A non-null pointer marks an integer row, so the variant holds an int here and a QString
    // below.
    if (const int *F = IntField(FValues, I))
        return *F;
    return *TextField(FValues, I);
}

bool TPropStore::SetValue(const QString &Name, const QVariant &Value)
{
    const int I = IndexOf(Name);
    if (I < 0)
        return false;
    if (int *F = IntField(FValues, I)) {
        bool Ok = false;
        // Converted into a local first, so a value that is no number leaves the field as it was.
        const int N = Value.toInt(&Ok);
        if (!Ok)
            return false;
        *F = N;
        return true;
    }
    *TextField(FValues, I) = Value.toString();
    return true;
}

bool TPropStore::Restore()
{
    const TIniFile Ini(FFileName);
    for (int I = 0; I < PropCount; ++I) {
        const QString Section = QString::fromLatin1(PropNames[I].Control);
        const QString Key = QString::fromLatin1(PropNames[I].Property);
        // A missing key is skipped here, since reading it would give the empty default and wipe a
        // text value.
        if (!Ini.ValueExists(Section, Key))
            continue;
        const QString Text = Ini.ReadString(Section, Key, QString());
        if (int *F = IntField(FValues, I)) {
            int N = 0;
            // Both tests must pass before the field changes: "abc" fails the first, and an
            // interval of 0 fails the second.
            if (TIniFile::ParseInteger(Text, N) && Acceptable(I, N))
                *F = N;
        } else {
            *TextField(FValues, I) = Text;
        }
    }
    // Damaged or missing values do not count as failure; only a file that could not be read does.
    return Ini.LoadStatus() != TIniFile::lsUnreadable;
}

bool TPropStore::Store(QString *ErrorString) const
{
    if (ErrorString)
        ErrorString->clear();
    // An inactive store reports success without touching the file, and the error text has already
    // been cleared.
    if (!FActive)
        return true;
    TIniFile Ini(FFileName);
    for (int I = 0; I < PropCount; ++I) {
        const QString Section = QString::fromLatin1(PropNames[I].Control);
        const QString Key = QString::fromLatin1(PropNames[I].Property);
        if (const int *F = IntField(FValues, I))
            Ini.WriteInteger(Section, Key, *F);
        else
            Ini.WriteString(Section, Key, *TextField(FValues, I));
    }
    // The Write calls above return no result, so success is judged by this one call.
    const bool Ok = Ini.UpdateFile();
    if (ErrorString)
        *ErrorString = Ini.ErrorString();
    return Ok;
}
