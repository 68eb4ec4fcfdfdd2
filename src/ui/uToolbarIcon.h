#pragma once

#include <QIcon>

// The main toolbar's pictures, drawn as shapes at whatever size and pixel
// ratio they are asked for, so they stay sharp at any scale and fill their
// slot.
enum class TToolbarGlyph {
    Select,    // choose the product type
    Network,   // work over the network
    Serial,    // work over the serial port
    PortOpen,  // open the serial port
    PortClose, // close it
    Read,      // read the parameters
    Firmware,  // firmware upgrade
    Cloud,     // the cloud window
    Inventory, // the fleet inventory
    Language,  // the language menu
};

QIcon ToolbarIcon(TToolbarGlyph glyph);
