/* The floor of the session benchmark: what the server's durable session/new costs when nothing but
 * SQLite does it, in one process. It reads the conversation rows a server stored (untimed), then
 * inserts `count` of them (cycled, each under an id of its own) into an empty table of the same
 * schema in a new database in write-ahead mode with synchronous=NORMAL, one transaction a row
 * through one prepared statement, and prints the seconds from the first BEGIN to the last COMMIT.
 *
 * Usage: acp-sessions-floor <source.sqlite> <table> <new.sqlite> <count>
 */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void fail(sqlite3* db, const char* what) {
  fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "out of memory");
  exit(1);
}

static void run(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, NULL, NULL, NULL) != SQLITE_OK) fail(db, sql);
}

static double now(void) {
  struct timespec time;
  clock_gettime(CLOCK_MONOTONIC, &time);
  return (double)time.tv_sec + (double)time.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s <source.sqlite> <table> <new.sqlite> <count>\n", argv[0]);
    return 2;
  }
  const char* table = argv[2];
  const long count = atol(argv[4]);
  sqlite3* source = NULL;
  if (sqlite3_open_v2(argv[1], &source, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) fail(source, "open source");

  /* The table's schema, its columns but the row number, and its rows. */
  char* sql = sqlite3_mprintf("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = %Q", table);
  sqlite3_stmt* statement = NULL;
  if (sqlite3_prepare_v2(source, sql, -1, &statement, NULL) != SQLITE_OK || sqlite3_step(statement) != SQLITE_ROW)
    fail(source, "schema");
  char* schema = sqlite3_mprintf("%s", (const char*)sqlite3_column_text(statement, 0));
  sqlite3_finalize(statement);
  sqlite3_free(sql);

  sql = sqlite3_mprintf("SELECT * FROM %Q", table);
  if (sqlite3_prepare_v2(source, sql, -1, &statement, NULL) != SQLITE_OK) fail(source, "rows");
  sqlite3_free(sql);
  const int columns = sqlite3_column_count(statement);
  int idColumn = -1, rowNumberColumn = -1;
  char* names = sqlite3_mprintf("");
  char* marks = sqlite3_mprintf("");
  for (int column = 0, kept = 0; column < columns; ++column) {
    const char* name = sqlite3_column_name(statement, column);
    if (strcmp(name, "Z_PK") == 0) {
      rowNumberColumn = column;
      continue;
    }
    if (strcmp(name, "ZID") == 0) idColumn = column;
    char* moreNames = sqlite3_mprintf("%s%s\"%w\"", names, kept ? ", " : "", name);
    char* moreMarks = sqlite3_mprintf("%s%s?", marks, kept ? ", " : "");
    sqlite3_free(names);
    sqlite3_free(marks);
    names = moreNames;
    marks = moreMarks;
    ++kept;
  }
  if (idColumn < 0) fail(NULL, "no ZID column");
  long rowCount = 0, capacity = 64;
  sqlite3_value** rows = malloc(sizeof(sqlite3_value*) * (size_t)capacity * (size_t)columns);
  while (sqlite3_step(statement) == SQLITE_ROW && rowCount < count) {
    if (rowCount == capacity) {
      capacity *= 2;
      rows = realloc(rows, sizeof(sqlite3_value*) * (size_t)capacity * (size_t)columns);
    }
    for (int column = 0; column < columns; ++column)
      rows[rowCount * columns + column] = sqlite3_value_dup(sqlite3_column_value(statement, column));
    ++rowCount;
  }
  sqlite3_finalize(statement);
  if (rowCount == 0) fail(NULL, "no rows to copy");

  sqlite3* db = NULL;
  if (sqlite3_open(argv[3], &db) != SQLITE_OK) fail(db, "open floor");
  run(db, "PRAGMA journal_mode=WAL");
  run(db, "PRAGMA synchronous=NORMAL");
  run(db, schema);
  sql = sqlite3_mprintf("INSERT INTO \"%w\" (%s) VALUES (%s)", table, names, marks);
  sqlite3_stmt *insert = NULL, *begin = NULL, *commit = NULL;
  if (sqlite3_prepare_v2(db, sql, -1, &insert, NULL) != SQLITE_OK || sqlite3_prepare_v2(db, "BEGIN", -1, &begin, NULL) ||
      sqlite3_prepare_v2(db, "COMMIT", -1, &commit, NULL))
    fail(db, "prepare");

  const double start = now();
  for (long n = 0; n < count; ++n) {
    sqlite3_value** row = rows + (n % rowCount) * columns;
    if (sqlite3_step(begin) != SQLITE_DONE) fail(db, "BEGIN");
    sqlite3_reset(begin);
    int parameter = 1;
    for (int column = 0; column < columns; ++column) {
      if (column == rowNumberColumn) continue;
      if (column == idColumn) {
        char id[48];  // room for all sixteen hex digits a long can take
        snprintf(id, sizeof id, "%08lX-0000-4000-8000-000000000000", n);
        sqlite3_bind_text(insert, parameter++, id, -1, SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_value(insert, parameter++, row[column]);
      }
    }
    if (sqlite3_step(insert) != SQLITE_DONE) fail(db, "INSERT");
    sqlite3_reset(insert);
    if (sqlite3_step(commit) != SQLITE_DONE) fail(db, "COMMIT");
    sqlite3_reset(commit);
  }
  printf("%.6f\n", now() - start);
  return 0;
}
