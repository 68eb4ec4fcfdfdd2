// Profile files as a user hands them over: the reader, the checks against a
// controller's grid, and a file written from what was read reading back the
// same.
#include "uFuzzKit.h"

#include "uAppValues.h"
#include "uDataBind.h"
#include "uParamGrid.h"
#include "uProfile.h"
#include "uRegisterMap.h"
#include "uRowEncoder.h"

#include <memory>

namespace {

struct TLayout
{
    TAppValues values;
    TParamGrid grid;
    TRegisterMap map;
};

// One grid per type and sensor kind, built once.
TLayout &Layout(int type, bool current)
{
    static std::unique_ptr<TLayout> layouts[6][2];
    std::unique_ptr<TLayout> &l = layouts[type - 11][current ? 1 : 0];
    if (!l) {
        l = std::make_unique<TLayout>();
        l->values.SelectType = type;
        l->values.IsVoltage1 = l->values.IsVoltage2 = !current;
        l->values.IsEletric1 = l->values.IsEletric2 = current;
        l->grid.ApplyModelRows(type, !current, !current, current, current);
        l->map.BuildRegisterMap(l->values, l->grid);
    }
    return *l;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TProfile p;
    QString error;
    if (!ProfileFromJson(FuzzBytes(data, size), p, error)) {
        FUZZ_CHECK(!error.isEmpty());
        FUZZ_CHECK(p.rows.isEmpty());
        return 0;
    }
    FUZZ_CHECK(p.type >= 11 && p.type <= 16);

    TLayout &l = Layout(p.type, p.isEletric1 && !p.isVoltage1);
    const QStringList problems = CheckProfile(p, l.grid, p.type);
    if (problems.isEmpty()) {
        // Whatever passed the checks encodes for its row.
        for (const TProfileRow &r : p.rows) {
            const TGridRow *row = l.grid.row(r.name);
            FUZZ_CHECK(row && row->bind);
            QByteArray bytes(2 * row->bind->Len, '\0');
            FUZZ_CHECK(EncodeRowValues(*row->bind, r.values, bytes) == erOk);
            FUZZ_CHECK(bytes.size() == 2 * row->bind->Len);
            FUZZ_CHECK(SameRowValues(*row->bind, r.values, r.values));
        }
    }

    TProfile back;
    FUZZ_CHECK(ProfileFromJson(ProfileToJson(p), back, error));
    FUZZ_CHECK(back.type == p.type && back.rows.size() == p.rows.size());
    // Text that is not valid UTF-16 (a lone surrogate written as an escape)
    // cannot come back byte for byte from UTF-8.
    auto valid = [](const TProfileRow &r) {
        bool ok = r.name.isValidUtf16();
        for (const QString &v : r.values)
            ok = ok && v.isValidUtf16();
        return ok;
    };
    for (int i = 0; i < p.rows.size(); ++i) {
        if (!valid(p.rows.at(i)))
            continue;
        FUZZ_CHECK(back.rows.at(i).name == p.rows.at(i).name);
        FUZZ_CHECK(back.rows.at(i).values == p.rows.at(i).values);
    }
    return 0;
}
