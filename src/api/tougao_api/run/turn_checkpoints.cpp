#include "api/tougao_api/run/turn_checkpoints.h"

#include "config/environment.h"

void reach_turn_checkpoint(TurnCheckpoint point)
{
    // A test's hook may hold the thread for good.
    if (const auto hook = environment()->turn_checkpoint) hook(point);
}
