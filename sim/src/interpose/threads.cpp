// Interposers of the thread calls that name no path: a test arms a fault for
// the next calls of one thread (see Phone::fail_call). The sim's own locking
// goes past them.
#include <pthread.h>

#include "real.h"
#include "state.h"

using namespace tovansim;
using namespace tovansim::detail;

extern "C" {

int pthread_setcancelstate(int new_state, int *old_state)
{
    if (int rc = take_call_fault(Call::SetCancelState)) return rc;
    return real::pthread_setcancelstate(new_state, old_state);
}

int pthread_mutex_lock(pthread_mutex_t *mutex) noexcept
{
    if (int rc = take_call_fault(Call::MutexLock)) return rc;
    return real::pthread_mutex_lock(mutex);
}

int pthread_mutex_unlock(pthread_mutex_t *mutex) noexcept
{
    if (int rc = take_call_fault(Call::MutexUnlock)) return rc;
    return real::pthread_mutex_unlock(mutex);
}

}  // extern "C"
