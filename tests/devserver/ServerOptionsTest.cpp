#include "ServerOptions.h"
#include "SqlEngine.h"

#include <gtest/gtest.h>

namespace {

using devserver::ServerOptions;

TEST(ServerOptions, CommandLines)
{
    std::string error;
    const auto defaults = ServerOptions::parse({}, error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->address, "127.0.0.1"); // loopback unless told otherwise
    EXPECT_EQ(defaults->port, 8080);
    EXPECT_EQ(defaults->seed, "");

    EXPECT_TRUE(defaults->trustedProxies.empty());
    EXPECT_EQ(defaults->tlsCertificate, ""); // plain HTTP unless told
    EXPECT_EQ(defaults->tlsKey, "");

    const auto https = ServerOptions::parse({ "--tls-key", "k.pem", "--tls-cert", "c.pem" }, error);
    ASSERT_TRUE(https);
    EXPECT_EQ(https->tlsCertificate, "c.pem");
    EXPECT_EQ(https->tlsKey, "k.pem");

    const auto full = ServerOptions::parse({ "--db", "x.sqlite", "--listen", "0.0.0.0:0", "--seed", "demo",
                                               "--trusted-proxy", "10.0.0.10", "--trusted-proxy", "10.0.0.11" },
        error);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->database, "x.sqlite");
    EXPECT_EQ(full->trustedProxies, (std::vector<std::string> { "10.0.0.10", "10.0.0.11" }));
    EXPECT_EQ(full->address, "0.0.0.0");
    EXPECT_EQ(full->port, 0);
    EXPECT_EQ(full->seed, "demo");

    const std::vector<std::vector<std::string>> bad = {
        { "--db" },
        { "--listen", "8080" },
        { "--listen", ":8080" },
        { "--listen", "127.0.0.1:" },
        { "--listen", "127.0.0.1:65536" },
        { "--listen", "127.0.0.1:80a" },
        { "--seed", "full" },
        { "--trusted-proxy" },
        { "--trusted-proxy", "nginx.example.org" },
        { "--trusted-proxy", "10.0.0" },
        { "--verbose" },
        { "--tls-cert", "c.pem" },
        { "--tls-key", "k.pem" },
        { "--tls-cert", "", "--tls-key", "k.pem" },
        { "--tls-cert" },
    };
    for (const auto &args : bad) {
        error.clear();
        EXPECT_FALSE(ServerOptions::parse(args, error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
}

// --db takes a SQLite file or a PostgreSQL URL; messages and the log name
// the database without the URL's password.
TEST(ServerOptions, DatabaseLocations)
{
    using devserver::SqlEngine;
    const struct
    {
        const char *given;
        bool postgres;
        const char *shown;
    } cases[] = {
        { "voxlane-devserver.sqlite", false, "voxlane-devserver.sqlite" },
        { "build/run/postgresql://x", false, "build/run/postgresql://x" },
        { "postgresql://voxlane@db.example.org/voxlane", true,
            "postgresql://voxlane@db.example.org/voxlane" },
        { "postgresql://voxlane:s3cret@db.example.org:5433/voxlane", true,
            "postgresql://voxlane:***@db.example.org:5433/voxlane" },
        { "postgres://u:p@h", true, "postgres://u:***@h" },
        { "postgresql://u@h/d?sslmode=require&password=pw&port=5", true,
            "postgresql://u@h/d?sslmode=require&password=***&port=5" },
        { "postgresql:///d?password=pw", true, "postgresql:///d?password=***" },
        { "postgresql://h:5432/d?application_name=a@b", true, "postgresql://h:5432/d?application_name=a@b" },
    };
    for (const auto &k : cases) {
        EXPECT_EQ(SqlEngine::isPostgresUrl(k.given), k.postgres) << k.given;
        EXPECT_EQ(SqlEngine::displayName(k.given), k.shown) << k.given;
    }
}

} // namespace
