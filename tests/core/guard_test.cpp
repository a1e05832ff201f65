// The module guard and its cancellation-only variant.
#include <pthread.h>

#include <cerrno>

#include "core/guard.h"
#include "phone_test.h"

using namespace tovansim;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Error-checking, so that unlocking a mutex the guard does not hold would show.
pthread_mutex_t module_mutex = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;

// POSIX offers no plain getter, so the state is read by setting it and then putting the old value
// back. Each use makes two pthread_setcancelstate calls, which matters to tests that count calls
// before a fault.
int cancel_state()
{
    int state;
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &state);
    pthread_setcancelstate(state, nullptr);
    return state;
}

// The -1 defaults match neither a cancellation state nor a trylock result, so a body that did not
// run would show.
struct Seen {
    int cancel = -1;
    int trylock = -1;
};

// A guarded body: what it sees of the cancellation state and the mutex.
int guarded(Seen &seen)
{
    TOVAN_MODULE_GUARD(module_mutex);
    seen.cancel = cancel_state();
    seen.trylock = pthread_mutex_trylock(&module_mutex);
    // The trylock succeeds when the guard failed to lock. Releasing it here keeps the mutex free
    // for the tests that follow.
    if (seen.trylock == 0) pthread_mutex_unlock(&module_mutex);
    return 42;
}

int cancel_only(Seen &seen)
{
    TOVAN_CANCEL_GUARD();
    seen.cancel = cancel_state();
    return 7;
}

// Guard messages carry the name of the function that contains the guard, here guarded().
std::string guard_line(const char *message) { return lib_line("guarded", "guard_test.cpp", message); }

using GuardTest = PhoneTest;

TEST_F(GuardTest, BodyRunsLockedWithCancellationDisabled)
{
    Seen seen;
    EXPECT_EQ(guarded(seen), 42);
    EXPECT_EQ(seen.cancel, PTHREAD_CANCEL_DISABLE);
    EXPECT_EQ(seen.trylock, EBUSY);
    EXPECT_EQ(cancel_state(), PTHREAD_CANCEL_ENABLE);
    // Success shows that the guard let go of the mutex when the body returned.
    EXPECT_EQ(pthread_mutex_trylock(&module_mutex), 0);
    pthread_mutex_unlock(&module_mutex);
    EXPECT_THAT(phone.log(), IsEmpty());
}

// The guard restores the state it found; one that simply enabled cancellation on exit would fail
// here.
TEST_F(GuardTest, EnteredWithCancellationDisabledItLeavesItDisabled)
{
    int before;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &before);
    Seen seen, only;
    EXPECT_EQ(guarded(seen), 42);
    EXPECT_EQ(cancel_state(), PTHREAD_CANCEL_DISABLE);
    EXPECT_EQ(cancel_only(only), 7);
    EXPECT_EQ(cancel_state(), PTHREAD_CANCEL_DISABLE);
    // Put back before the remaining checks, since the state belongs to the thread and would carry
    // over into later tests.
    pthread_setcancelstate(before, nullptr);
    EXPECT_EQ(seen.cancel, PTHREAD_CANCEL_DISABLE);
    EXPECT_EQ(only.cancel, PTHREAD_CANCEL_DISABLE);
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_F(GuardTest, AFailedLockIsLoggedAndTheBodyStillRuns)
{
    phone.fail_call(Call::MutexLock, EINVAL);
    Seen seen;
    EXPECT_EQ(guarded(seen), 42);
    EXPECT_EQ(seen.trylock, 0);
    // Exactly one line: the guard does not try to unlock what it failed to lock. On this
    // error-checking mutex such an unlock would fail and add a second line.
    EXPECT_THAT(phone.log(), ElementsAre(guard_line("Call to pthread_mutex_lock failed, rc=22\n")));
    EXPECT_EQ(cancel_state(), PTHREAD_CANCEL_ENABLE);
}

TEST_F(GuardTest, AFailedUnlockIsLogged)
{
    Seen seen;
    phone.fail_call(Call::MutexUnlock, EPERM, 1);
    EXPECT_EQ(guarded(seen), 42);
    EXPECT_THAT(phone.log(), ElementsAre(guard_line("Call to pthread_mutex_unlock failed, rc=1\n")));
    pthread_mutex_unlock(&module_mutex);  // still held after the failed unlock
}

TEST_F(GuardTest, CancellationFailuresAreLoggedAndPassedOver)
{
    Seen seen;
    phone.fail_call(Call::SetCancelState, EINVAL, 1);
    EXPECT_EQ(guarded(seen), 42);
    // The failed disable leaves cancellation enabled, yet the mutex is still taken and the body
    // still runs.
    EXPECT_EQ(seen.cancel, PTHREAD_CANCEL_ENABLE);
    EXPECT_EQ(seen.trylock, EBUSY);
    EXPECT_THAT(phone.log(), ElementsAre(guard_line("Call to pthread_setcancelstate failed, rc=22\n")));
    phone.clear_log();

    // Restoring fails: the call after disabling and the two of the body's probe.
    phone.fail_call(Call::SetCancelState, EINVAL, 1, 3);
    EXPECT_EQ(guarded(seen), 42);
    EXPECT_THAT(phone.log(), ElementsAre(guard_line("Call to pthread_setcancelstate failed, rc=22\n")));
    // The failed restore left this thread with cancellation disabled, so the test enables it by
    // hand.
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
}

TEST_F(GuardTest, CancellationOnlyVariantTouchesNoMutex)
{
    phone.fail_call(Call::MutexLock, EINVAL);
    Seen seen;
    EXPECT_EQ(cancel_only(seen), 7);
    EXPECT_EQ(seen.cancel, PTHREAD_CANCEL_DISABLE);
    EXPECT_EQ(cancel_state(), PTHREAD_CANCEL_ENABLE);
    EXPECT_THAT(phone.log(), IsEmpty());
    pthread_mutex_t other = PTHREAD_MUTEX_INITIALIZER;
    EXPECT_EQ(pthread_mutex_lock(&other), EINVAL);  // the armed fault was never reached
    // The variant handles a failed call as the full guard does: it logs under its own function's
    // name and the body still returns 7.
    phone.fail_call(Call::SetCancelState, EINVAL, 1);
    EXPECT_EQ(cancel_only(seen), 7);
    EXPECT_THAT(phone.log(), ElementsAre(lib_line("cancel_only", "guard_test.cpp",
                                                  "Call to pthread_setcancelstate failed, rc=22\n")));
}

}  // namespace
