// The SQL helper program, `ombrix-sql`: one per outside source, started by the client
// (platform/sql/OutsideSqlProcess.h); its body is platform/sql/OutsideSqlHelper.cpp.
#include "platform/sql/OutsideSqlHelper.h"

int main(int argc, char** argv) {
  return platform::sql::runOutsideSqlHelper(argc, argv);
}
