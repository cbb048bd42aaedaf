-- Personnel database: persons, their status and assignments, and its copy of the staffing units.

-- A person; IDKBU is the payroll employee code with its two bytes exchanged, UNSD the
-- person's staff-unit assignment (0 = none).
CREATE TABLE KDRKPN (
    KP        INTEGER NOT NULL,
    IDKBU     INTEGER,
    UNSD      INTEGER,
    TN        INTEGER,
    FIO       VARCHAR(160),
    CONSTRAINT PK_KDRKPN PRIMARY KEY (KP)
);
CREATE INDEX KDRKPN_IDKBU ON KDRKPN (IDKBU);

-- Status of a person; PSTS = 1 marks an inconsistent record.
CREATE TABLE KDRT2OB (
    KP        INTEGER NOT NULL,
    PSTS      SMALLINT,
    CONSTRAINT PK_KDRT2OB PRIMARY KEY (KP)
);

-- Assignment of a person: category, pay system, working conditions, staffing unit, salary.
CREATE TABLE KDRT2DVG (
    UNSD      INTEGER NOT NULL,
    KP        INTEGER,
    KAT       SMALLINT,
    KSRZ      SMALLINT,
    KUT       SMALLINT,
    KDHT      INTEGER,
    CATEG     SMALLINT,
    OKL       DOUBLE PRECISION,
    CONSTRAINT PK_KDRT2DVG PRIMARY KEY (UNSD)
);
CREATE INDEX KDRT2DVG_KP ON KDRT2DVG (KP);
CREATE INDEX KDRT2DVG_KDHT ON KDRT2DVG (KDHT);

-- The personnel database's copy of a staffing unit (KDHT as in the payroll OTZHTR).
CREATE TABLE KDRHTR (
    KDHT      INTEGER NOT NULL,
    CATEG     SMALLINT,
    KUT       SMALLINT,
    OKL       DOUBLE PRECISION,
    RZ        SMALLINT,
    CONSTRAINT PK_KDRHTR PRIMARY KEY (KDHT)
);
