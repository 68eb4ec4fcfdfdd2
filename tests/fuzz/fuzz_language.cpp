// Language.ini as read at start: any bytes load (or are refused) without harm,
// and what is saved from them loads again to the same languages and texts.
#include "uFuzzKit.h"

#include "uLocalizer.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TLocalizer first;
    static TLocalizer second;
    first.LoadFromData(FuzzBytes(data, size));
    if (first.LanguageCount() > 0) {
        first.SetLanguageIndex(0);
        volatile int n = GetResStr(QStringLiteral("_Translator")).size();
        (void)n;
        first.SetLanguageIndex(-1);
    }

    second.LoadFromData(first.SaveToData());
    FUZZ_CHECK(second.LanguageCount() == first.LanguageCount());
    for (int i = 0; i < first.LanguageCount(); ++i) {
        const TLocalizerLanguage &a = first.Language(i);
        const TLocalizerLanguage &b = second.Language(i);
        FUZZ_CHECK(a.LocaleID == b.LocaleID);
        FUZZ_CHECK(a.Texts.Count() == b.Texts.Count());
        for (const auto &e : a.Texts.Entries()) {
            QString text;
            FUZZ_CHECK(b.Texts.Find(e.first, &text));
            FUZZ_CHECK(text == e.second);
        }
    }
    return 0;
}
