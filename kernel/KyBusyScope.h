// A Busy flag set for the life of a scope, whatever way the scope is left: the store's and the
// application interface's long operations tell readers they are running.
#pragma once

class KyBusyScope {
public:
    explicit KyBusyScope(bool& busy) : busy_(busy) { busy_ = true; }
    ~KyBusyScope() { busy_ = false; }
    KyBusyScope(const KyBusyScope&) = delete;
    KyBusyScope& operator=(const KyBusyScope&) = delete;

private:
    bool& busy_;
};
