// The module guard: thread cancellation stays disabled while a module mutex
// is held. Failures of the pthread calls are logged and passed over; they
// never change the guarded function's result.
#pragma once

#include <pthread.h>

#include "core/log.h"

namespace tovan {

class CancelGuard {
public:
    CancelGuard(TOVAN_SITE_PARAMS) : site_{TOVAN_HERE}
    {
        int rc = pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old_state_);
        if (rc != 0) {
            TOVAN_LOG_AT(site_.func, site_.where, "Call to pthread_setcancelstate failed, rc=%d\n", rc);
            restore_ = false;  // no state was kept, so there is none to restore
        }
    }
    ~CancelGuard()
    {
        if (!restore_) return;
        int rc = pthread_setcancelstate(old_state_, nullptr);
        if (rc != 0) TOVAN_LOG_AT(site_.func, site_.where, "Call to pthread_setcancelstate failed, rc=%d\n", rc);
    }
    CancelGuard(const CancelGuard &) = delete;
    CancelGuard &operator=(const CancelGuard &) = delete;

private:
    Site site_;
    int old_state_ = PTHREAD_CANCEL_ENABLE;
    bool restore_ = true;
};

class ModuleGuard {
public:
    ModuleGuard(pthread_mutex_t &mutex, TOVAN_SITE_PARAMS)
        : cancel_(TOVAN_HERE), mutex_(mutex), site_{TOVAN_HERE}
    {
        int rc = pthread_mutex_lock(&mutex_);
        if (rc != 0) {
            TOVAN_LOG_AT(site_.func, site_.where, "Call to pthread_mutex_lock failed, rc=%d\n", rc);
            locked_ = false;  // the body runs unlocked; never unlock a mutex not held
        }
    }
    ~ModuleGuard()
    {
        if (!locked_) return;
        int rc = pthread_mutex_unlock(&mutex_);
        if (rc != 0) TOVAN_LOG_AT(site_.func, site_.where, "Call to pthread_mutex_unlock failed, rc=%d\n", rc);
    }
    ModuleGuard(const ModuleGuard &) = delete;
    ModuleGuard &operator=(const ModuleGuard &) = delete;

private:
    CancelGuard cancel_;  // constructed first, destroyed last
    pthread_mutex_t &mutex_;
    Site site_;
    bool locked_ = true;
};

}  // namespace tovan

#define TOVAN_MODULE_GUARD(mutex) ::tovan::ModuleGuard module_guard_(mutex, TOVAN_SITE)
#define TOVAN_CANCEL_GUARD() ::tovan::CancelGuard cancel_guard_(TOVAN_SITE)
