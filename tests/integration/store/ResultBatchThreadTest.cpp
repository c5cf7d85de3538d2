// The thread that writes batches of results on a connection of its own, against the real
// MariaDB server: batches are written in the order given, a failed batch keeps itself and
// every later batch for the owner to spool in order, and after the owner has taken them (or
// after the server was gone) the next batch is written on a new connection.
#include "store/ResultBatchThread.h"

#include "tests/integration/store/StoreDbTest.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;

namespace {

std::vector<ResultRecord> Batch(std::initializer_list<long long> ids) {
    std::vector<ResultRecord> out;
    for (const long long id : ids) {
        ResultRecord r;
        r.resultId = id;
        out.push_back(r);
    }
    return out;
}

std::vector<long long> Ids(const std::vector<ResultRecord>& records) {
    std::vector<long long> out;
    for (const ResultRecord& r : records) {
        out.push_back(r.resultId);
    }
    return out;
}

class ResultBatchThreadTest : public test::StoreDbTest {
protected:
    void SetUp() override {
        StoreDbTest::SetUp();
        admin.Execute("create database velmoradb");
        admin.Execute("create table velmoradb.written (n int auto_increment primary key, "
                      "result_id bigint)");
        params = test::TestServerParams();
        params.database = "velmoradb";
    }

    // Inserts the batch's result ids in one transaction; a batch that starts with `failAt`
    // is refused instead.
    ResultBatchThread::WriteFn Writer(long long failAt = -1) {
        return [failAt](ZUVOzedovUzivara& db, std::vector<ResultRecord>& batch,
                        StoreFailure& lost) {
            if (batch.front().resultId == failAt) {
                lost.text = "refused for the test";
                return false;
            }
            std::string sql = "insert into written (result_id) values ";
            for (size_t i = 0; i < batch.size(); ++i) {
                sql += (i ? ",(" : "(") + std::to_string(batch[i].resultId) + ")";
            }
            db.Execute(sql);
            return true;
        };
    }

    std::vector<long long> Written() {
        std::vector<long long> out;
        for (const DbRow& r : admin.Query("select result_id from velmoradb.written order by n")) {
            out.push_back(r.GetInt("result_id"));
        }
        return out;
    }

    ConnectionParams params;
};

TEST_F(ResultBatchThreadTest, AFailedBatchKeepsItselfAndEveryLaterBatchInOrder) {
    ResultBatchThread thread(params, 2, 2, Writer(3), 3); // at most 3 records wait
    thread.Submit(Batch({1, 2}));
    thread.Submit(Batch({3, 4})); // refused
    thread.Submit(Batch({5}));
    thread.Submit(Batch({6, 7}));
    thread.WaitIdle();
    ASSERT_EQ(thread.Failure().value_or(StoreFailure{}).text, "refused for the test");
    thread.Submit(Batch({8})); // behind the failure: kept, not written
    const auto failed = thread.TakeFailed();
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(Ids(failed->records), (std::vector<long long>{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Written(), (std::vector<long long>{1, 2}));

    // Taken: the thread writes again.
    EXPECT_FALSE(thread.Failure().has_value());
    thread.Submit(Batch({9}));
    thread.WaitIdle();
    EXPECT_FALSE(thread.Failure().has_value());
    EXPECT_EQ(Written(), (std::vector<long long>{1, 2, 9}));
}

TEST_F(ResultBatchThreadTest, AGoneServerFailsTheBatchAndTheNextOneGetsANewConnection) {
    ResultBatchThread thread(params, 2, 2, Writer());
    thread.Submit(Batch({1}));
    thread.WaitIdle();
    test::ServerCommand("stop");
    thread.Submit(Batch({2, 3}));
    thread.WaitIdle();
    const auto failed = thread.TakeFailed();
    test::ServerCommand("start");
    admin.Open(test::TestServerParams());
    ASSERT_TRUE(failed.has_value());
    EXPECT_FALSE(failed->failure.text.empty());
    EXPECT_EQ(Ids(failed->records), (std::vector<long long>{2, 3}));
    thread.Submit(Batch({4}));
    thread.WaitIdle();
    EXPECT_FALSE(thread.Failure().has_value());
    EXPECT_EQ(Written(), (std::vector<long long>{1, 4}));
}

} // namespace
