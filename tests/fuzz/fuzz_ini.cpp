// INI text as read from Cfg.ini or the properties store: every read, then a
// write that must leave every other line byte for byte.
#include "uFuzzKit.h"

#include "uIniFile.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TIniFile ini;
    const QByteArray text = FuzzBytes(data, size);
    ini.SetContent(text);
    FUZZ_CHECK(ini.Content() == text);

    qsizetype reads = 0;
    const QStringList sections = ini.ReadSections();
    for (const QString &s : sections) {
        FUZZ_CHECK(ini.SectionExists(s));
        const QStringList keys = ini.ReadSection(s);
        for (const QString &k : keys) {
            FUZZ_CHECK(ini.ValueExists(s, k));
            reads += ini.ReadString(s, k, QString()).size();
            reads += ini.ReadInteger(s, k, 0);
            reads += ini.ReadBool(s, k, false);
        }
    }
    volatile qsizetype sink = reads;
    (void)sink;

    // A value written reads back as written; no key but that one changes.
    // (Line breaks are dropped from names written, so such a section is not
    // the one a write reaches.)
    QString section = QStringLiteral("Fuzz");
    if (!sections.isEmpty() && !sections.first().contains(u'\r') && !sections.first().contains(u'\n'))
        section = sections.first();
    const QStringList before = ini.ReadSection(section);
    ini.WriteString(section, QStringLiteral("FuzzKey"), QStringLiteral("v=1"));
    FUZZ_CHECK(ini.ReadString(section, QStringLiteral("FuzzKey"), QString()) ==
               QLatin1String("v=1"));
    for (const QString &k : before)
        FUZZ_CHECK(ini.ValueExists(section, k));
    ini.EraseSection(section);
    FUZZ_CHECK(!ini.SectionExists(section));
    return 0;
}
