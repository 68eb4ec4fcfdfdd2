// Cloud REST answers and push payloads. Input: [parser] then the JSON text.
// Whatever the text, page counts stay in range, arrays are cut, only listed
// devices come through, writeRead and type are bytes, and the request body
// built from what was parsed is valid JSON.
#include "uFuzzKit.h"

#include "uCloudParse.h"

#include <QJsonDocument>

using namespace CloudParse;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzInitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray text = FuzzBytes(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0: {
        const TLoginAnswer a = ParseLogin(text);
        FUZZ_CHECK(!a.HasToken || (a.Ok && !a.Token.isEmpty()));
        if (a.HasToken)
            FUZZ_CHECK(QJsonDocument::fromJson(GetDevsBody(1, a.Token)).isObject());
        break;
    }
    case 1: {
        const TDevListAnswer a = ParseDevList(text);
        FUZZ_CHECK(!a.HasTotal || (a.TotalPages >= 1 && a.TotalPages <= cMaxPages));
        FUZZ_CHECK(a.Devs.size() <= cMaxItems);
        QStringList ids;
        for (const TDevEntry &d : a.Devs)
            ids << d.DevId;
        FUZZ_CHECK(QJsonDocument::fromJson(DataPointInfoBody(ids, "t")).isObject());
        break;
    }
    case 2: {
        const QSet<QString> known{"D1", "D2"};
        const TPointInfoAnswer a = ParseDataPointInfo(text, known);
        FUZZ_CHECK(a.Requests.size() <= cMaxItems);
        for (const TDevPoints &d : a.Devices) {
            FUZZ_CHECK(known.contains(d.DevId));
            for (const TSlaveEntry &s : d.Slaves)
                for (const TPointEntry &p : s.Points)
                    FUZZ_CHECK(p.WriteRead >= 0 && p.WriteRead <= 255 && p.Type >= 0 && p.Type <= 255);
        }
        FUZZ_CHECK(QJsonDocument::fromJson(LastDataBody(a.Requests, "t")).isObject());
        break;
    }
    case 3: {
        const TLastDataAnswer a = ParseLastData(text);
        FUZZ_CHECK(a.Ok || a.Values.isEmpty());
        FUZZ_CHECK(a.Values.size() <= cMaxItems);
        break;
    }
    default: {
        const auto points = ParsePushDataPoints(text);
        if (points) {
            FUZZ_CHECK(points->size() <= cMaxItems);
            for (const TPointValue &p : *points)
                (void)ValueReadsTrue(p.Value);
        }
        break;
    }
    }
    return 0;
}
