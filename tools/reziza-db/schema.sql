-- The offer SDK's local database of bought virtual goods, as the application ships it
-- ("RezizaLocalDB.sql" among the skin's resources). Current schema: the upgrade the SDK runs
-- at start finds the CurrencyName column and the challenges table already there.
CREATE TABLE reziza_VGStoreItems(
  VGStoreItemID TEXT,
  AppleProductID TEXT,
  Price INTEGER,
  Name TEXT,
  Description TEXT,
  ItemTypeName TEXT,
  ItemsOwned INTEGER,
  ThumbImageName TEXT,
  FullImageName TEXT,
  DataFileName TEXT,
  CurrencyName TEXT(100));
CREATE INDEX reziza_VGStoreItems_id ON reziza_VGStoreItems(VGStoreItemID);

CREATE TABLE reziza_VGStoreItemAttribute(
  id INTEGER PRIMARY KEY,
  VGStoreItemID TEXT,
  AttributeName TEXT,
  AttributeValue TEXT);
CREATE INDEX reziza_VGStoreItemAttribute_id ON reziza_VGStoreItemAttribute(VGStoreItemID);

CREATE TABLE reziza_Challenges(id INTEGER PRIMARY KEY, State TEXT,ChallengeID TEXT, Name TEXT, Difficulty TEXT, Description TEXT(1000), PrizeType TEXT, TicketID TEXT, EmailAddress TEXT,Filter1 TEXT, Filter2 TEXT, Filter3 TEXT, Filter4 TEXT, Filter5 TEXT, Filter6 TEXT,CostInPoints INTEGER,MinScore1 INTEGER, MinScore2 INTEGER, MinScore3 INTEGER, MinScore4 INTEGER, MinScore5 INTEGER,MinScore6 INTEGER, MinScore7 INTEGER, MaxScore1 INTEGER, MaxScore2 INTEGER, MaxScore3 INTEGER, MaxScore4 INTEGER, MaxScore5 INTEGER, MaxScore6 INTEGER, MaxScore7 INTEGER, UserScore1 INTEGER, UserScore2 INTEGER, UserScore3 INTEGER, UserScore4 INTEGER, UserScore5 INTEGER, UserScore6 INTEGER, UserScore7 INTEGER,ImageData BLOB);
