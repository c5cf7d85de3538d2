#pragma once
// Transactions that meet another writer: a deadlock, or on a database cluster a transaction
// that lost to one committed first on another node (both error 1213), and a lock waited for
// too long (1205). The server has rolled the work back (for 1205 the statement; the caller
// rolls back the rest), so the whole transaction may be sent again. A few tries with a short
// random pause between, so that two writers that met do not meet again at once.
//
//   ConflictRetry::Run([&] { db.Execute("start transaction"); ...; db.Execute("commit"); });
#include "store/ZUVOzedovUzivara.h"

namespace velmora {

// Whether an error number is such a conflict.
bool IsConflict(unsigned code);

class ConflictRetry {
public:
    // The first try and three more.
    static constexpr int kAttempts = 4;

    // After a try that failed with error `code`: true when it was a conflict and a try is
    // left, after a pause of a few tens of milliseconds that grows with each try.
    bool Again(unsigned code);
    // The tries made again so far.
    int Retries() const { return retries_; }

    // Runs `transaction` (which begins the transaction and commits it, or rolls it back when
    // it throws) again while it fails with a conflict; the last failure is thrown on.
    template <typename F>
    static void Run(F&& transaction) {
        ConflictRetry retry;
        for (;;) {
            try {
                transaction();
                return;
            } catch (const DatabaseError& e) {
                if (!retry.Again(e.code())) {
                    throw;
                }
            }
        }
    }

private:
    int retries_ = 0;
};

} // namespace velmora
