#pragma once

#include <QByteArray>

// Whatever answers the requests on a simulated line: one controller, or a
// bus of several.
class TSimResponder
{
public:
    virtual ~TSimResponder() = default;
    // A whole request frame (CRC included) in, the answer frame out; empty
    // for no answer.
    virtual QByteArray HandleRequest(const QByteArray &frame) = 0;
};
