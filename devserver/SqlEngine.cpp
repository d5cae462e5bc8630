#include "SqlEngine.h"

#include "PostgresEngine.h"
#include "SqliteEngine.h"

namespace devserver {

bool SqlEngine::isPostgresUrl(std::string_view location)
{
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::unique_ptr<SqlEngine> SqlEngine::open(const std::string &location)
{
    if (isPostgresUrl(location))
        return std::make_unique<PostgresEngine>(location);
    return std::make_unique<SqliteEngine>(location);
}

int SqlEngine::knownSchemaVersion()
{
    // The build checks that both engines have the same migrations.
    return SqliteEngine::migrationCount();
}

std::string SqlEngine::displayName(const std::string &location)
{
    if (!isPostgresUrl(location))
        return location;
    std::string out = location;
    // postgresql://user:PASSWORD@host/...
    const auto authority = out.find("://") + 3;
    const auto authorityEnd = out.find_first_of("/?", authority);
    const auto at = out.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd - 1);
    if (at != std::string::npos && at >= authority) {
        const auto colon = out.find(':', authority);
        if (colon != std::string::npos && colon < at)
            out.replace(colon + 1, at - colon - 1, "***");
    }
    // ...?password=PASSWORD&...
    const auto query = out.find('?');
    for (auto p = query; p != std::string::npos; p = out.find('&', p + 1)) {
        if (out.compare(p + 1, 9, "password=") != 0)
            continue;
        const auto valueStart = p + 10;
        const auto valueEnd = out.find('&', valueStart);
        out.replace(valueStart, (valueEnd == std::string::npos ? out.size() : valueEnd) - valueStart, "***");
    }
    return out;
}

} // namespace devserver
