#include "api/tougao_api/turn_checkpoints.h"

#include <mutex>

namespace {

struct CheckpointSeam {
    std::mutex mutex;
    std::function<void(TurnCheckpoint)> hook;
};

CheckpointSeam& checkpoint_seam()
{
    // Never destroyed: a worker may pass a checkpoint while the process ends.
    static CheckpointSeam* seam = new CheckpointSeam;
    return *seam;
}

}  // namespace

void reach_turn_checkpoint(TurnCheckpoint point)
{
    std::function<void(TurnCheckpoint)> hook;
    {
        std::lock_guard lock(checkpoint_seam().mutex);
        hook = checkpoint_seam().hook;
    }
    // Outside the lock: a test's hook may hold the thread for good.
    if (hook) hook(point);
}

void set_turn_checkpoint_hook_for_tests(std::function<void(TurnCheckpoint)> hook)
{
    std::lock_guard lock(checkpoint_seam().mutex);
    checkpoint_seam().hook = std::move(hook);
}
