#pragma once

#include "Platform/Persistence/Connection.hpp"

namespace kivo::test {

// The message tables of the previous version's database ("Core/Kivo.db"), in the layout its
// persistence framework gave them: ids as 16 bytes, dates as seconds since 2001.
inline void createLegacyMessageTables(platform::persistence::Connection& connection) {
  connection.execute(
      "CREATE TABLE ZCHATMESSAGEENTITY (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZID BLOB UNIQUE,"
      " ZCONVERSATIONID BLOB, ZROLE VARCHAR, ZCONTENT VARCHAR, ZTIMESTAMP TIMESTAMP, ZPROVIDERID VARCHAR,"
      " ZMODELNAME VARCHAR, ZISERROR INTEGER, ZRAWERRORDETAIL VARCHAR, ZRENDERKIND VARCHAR, ZMETADATAJSON VARCHAR,"
      " ZTOOLCALLSJSON VARCHAR, ZTOOLCALLID VARCHAR, ZREASONINGCONTENT VARCHAR);"
      "CREATE TABLE ZIMAGEATTACHMENTENTITY (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZID BLOB UNIQUE,"
      " ZMESSAGEID BLOB, ZDATA BLOB, ZMIMETYPE VARCHAR, ZCREATEDAT TIMESTAMP);");
}

}  // namespace kivo::test
