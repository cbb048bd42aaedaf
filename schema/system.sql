-- System database: the host's session registry. The host registers one row per session;
-- the module marks in LCALL which sibling module the session is running.
CREATE TABLE QZSESSIONS (
    STDATE    DATE NOT NULL,
    STTIME    TIME NOT NULL,
    IP1       INTEGER NOT NULL,
    IP2       INTEGER NOT NULL,
    IP3       INTEGER NOT NULL,
    IP4       INTEGER NOT NULL,
    PORT      INTEGER NOT NULL,
    LCALL     VARCHAR(40),
    CONSTRAINT PK_QZSESSIONS PRIMARY KEY (STDATE, STTIME, IP1, IP2, IP3, IP4, PORT)
);
