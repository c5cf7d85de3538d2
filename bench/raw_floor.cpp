// raw_floor: what the database server allows for storing results, with nothing of the
// engine around it. One client connection, autocommit, and per result exactly the two
// statements the engine runs (the service row's update and the access_history insert), for
// N services in turn. Prints results per second.
//
//   raw_floor [--results N] [--services S] [--batch B] [--relaxed-commit] --db-port P
//             [--db-host H] [--db-user U] [--db-password W]
//
// --relaxed-commit sets the server's innodb_flush_log_at_trx_commit to 2 for the run (and
// back afterwards), as engine_tick's option of that name does.
// --batch B wraps every B results in one transaction (for comparison; 0 = autocommit, the
// engine's way). The benchmark replaces every row of `service` and `access_history` in
// velmoradb (which must exist, e.g. after one run of engine_tick): point it only at a
// scratch server.
#include <mysql.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

MYSQL* conn = nullptr;

void Run(const std::string& sql) {
    if (mysql_real_query(conn, sql.data(), sql.size()) != 0) {
        std::cerr << "raw_floor: " << mysql_error(conn) << "\n  in: " << sql << "\n";
        std::exit(1);
    }
    if (MYSQL_RES* r = mysql_store_result(conn)) {
        mysql_free_result(r);
    }
}

} // namespace

int main(int argc, char** argv) {
    long long results = 10000;
    int services = 10000, batch = 0;
    bool relaxed = false;
    std::string host = "127.0.0.1", user = "root", password;
    unsigned port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--results")
            results = std::stoll(next());
        else if (a == "--services")
            services = std::max(1, std::stoi(next()));
        else if (a == "--batch")
            batch = std::max(0, std::stoi(next()));
        else if (a == "--relaxed-commit")
            relaxed = true;
        else if (a == "--db-host")
            host = next();
        else if (a == "--db-port")
            port = static_cast<unsigned>(std::stoi(next()));
        else if (a == "--db-user")
            user = next();
        else if (a == "--db-password")
            password = next();
        else {
            std::cerr << "usage: raw_floor [--results N] [--services S] [--batch B] "
                         "[--relaxed-commit] --db-port P [--db-host H] [--db-user U] "
                         "[--db-password W]\n";
            return 2;
        }
    }
    if (port == 0) {
        std::cerr << "raw_floor: --db-port is needed\n";
        return 2;
    }
    conn = mysql_init(nullptr);
    const unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(conn, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_options(conn, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(conn, host.c_str(), user.c_str(), password.c_str(), "velmoradb", port,
                            nullptr, 0)) {
        std::cerr << "raw_floor: " << mysql_error(conn) << "\n";
        return 1;
    }
    std::string flushBefore;
    if (relaxed) {
        const std::string ask = "select @@global.innodb_flush_log_at_trx_commit";
        mysql_real_query(conn, ask.data(), ask.size());
        if (MYSQL_RES* r = mysql_store_result(conn)) {
            if (MYSQL_ROW row = mysql_fetch_row(r); row && row[0]) {
                flushBefore = row[0];
            }
            mysql_free_result(r);
        }
        Run("set global innodb_flush_log_at_trx_commit=2");
    }
    Run("delete from service");
    Run("delete from access_history");
    for (int done = 0; done < services;) {
        std::string sql = "insert into service (id,service,ip,port,title,status,no_of_cons_alarm) "
                          "values ";
        for (int k = 0; k < 500 && done < services; ++k, ++done) {
            sql += (k ? "," : "") + std::string("(") + std::to_string(done + 1) +
                   ",\"TCP\",\"127.0.0.1\",80,\"floor " + std::to_string(done) + "\",\"Start\",3)";
        }
        Run(sql);
    }

    const auto t0 = std::chrono::steady_clock::now();
    for (long long i = 0; i < results; ++i) {
        if (batch > 0 && i % batch == 0) {
            Run("start transaction");
        }
        const std::string id = std::to_string(i % services + 1);
        Run("update service set current_no_of_cons_alarm=0,last_access=now(),service_status="
            "\"Passed\" where id=" + id);
        Run("insert into access_history (access_datetime,service_id,response_time,service_status)"
            " values (now()," + id + ",0,\"Passed\")");
        if (batch > 0 && (i % batch == batch - 1 || i == results - 1)) {
            Run("commit");
        }
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("results                 %lld\n", results);
    std::printf("commit flush            %s\n", relaxed ? "relaxed (2)" : "server default");
    std::printf("transaction             %s\n",
                batch > 0 ? (std::to_string(batch) + " results").c_str() : "autocommit");
    std::printf("seconds                 %.3f\n", secs);
    std::printf("results per second      %.0f\n", results / secs);
    if (relaxed && !flushBefore.empty()) {
        Run("set global innodb_flush_log_at_trx_commit=" + flushBefore);
    }
    mysql_close(conn);
    return 0;
}
