#include "api/tougao_api/run/run_state.h"

SharedRunState& tougao_run_state()
{
    // Never destroyed: see the header.
    static SharedRunState* state = new SharedRunState;
    return *state;
}
