/*
 * Stores a changed line mode before announcing it, so slots calling CommState() already read the
 * new state.
 */
#include "uLineMode.h"

void TLineMode::SetCommState(TCommState state)
{
    if (state == FCommState)
        return;
    FCommState = state;
    emit commStateChanged(state);
}
