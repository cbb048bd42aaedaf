-- Payroll database: staffing table, indexation, staffing arrangement, payroll accounts,
-- code books and system constants. One statement per ';'-terminated block.

-- Key generators: order numbers and order-line numbers.
CREATE SEQUENCE UND_GEN;
CREATE SEQUENCE UNSD_GEN;

-- Organisation tree: departments (TN = 0) and employees (TN > 0); OWNER is the parent.
CREATE TABLE OTZKPN (
    KP        INTEGER NOT NULL,
    OWNER     INTEGER,
    TN        INTEGER,
    DEPTUP    INTEGER,
    SNAME     VARCHAR(40),
    FNAME     VARCHAR(160),
    CONSTRAINT PK_OTZKPN PRIMARY KEY (KP)
);
CREATE INDEX OTZKPN_OWNER ON OTZKPN (OWNER, TN);
CREATE INDEX OTZKPN_TN ON OTZKPN (TN);

-- Departments that take part in the staffing arrangement.
CREATE TABLE OTZNKP (
    KP        INTEGER NOT NULL,
    OWNER     INTEGER,
    CONSTRAINT PK_OTZNKP PRIMARY KEY (KP)
);

-- Nodes excluded from the department scope.
CREATE TABLE ZPKOMU (
    KP        INTEGER NOT NULL,
    CONSTRAINT PK_ZPKOMU PRIMARY KEY (KP)
);

-- Staffing table, first generation: one version of one place of one position.
CREATE TABLE OTZHTR (
    OWNER     INTEGER NOT NULL,
    PR        SMALLINT NOT NULL,
    NKD       SMALLINT NOT NULL,
    NS        SMALLINT NOT NULL,
    Z         SMALLINT NOT NULL,
    FD        DATE NOT NULL,
    KD        INTEGER,
    KAT       SMALLINT,
    STV       DOUBLE PRECISION,
    OKL       DOUBLE PRECISION,
    OKL1      DOUBLE PRECISION,
    UT        SMALLINT,
    RR        SMALLINT,
    VD        SMALLINT,
    IFF       SMALLINT,
    FDV       DATE,
    FDU       DATE,
    RZ        SMALLINT,
    KP        INTEGER,
    HR        SMALLINT,
    ARH       SMALLINT,
    VID       SMALLINT,
    YY        SMALLINT,
    NP        VARCHAR(10),
    VR        SMALLINT,
    KSD       SMALLINT,
    NN        SMALLINT,
    KDHT      INTEGER,
    COMMENTS  VARCHAR(71),
    COTZ      SMALLINT,
    KPVZ      SMALLINT,
    CHZ       SMALLINT,
    VZZ       SMALLINT,
    OPL       SMALLINT,
    SVHT      SMALLINT,
    UTCH      VARCHAR(300),
    PRIM      VARCHAR(300),
    KZU       SMALLINT,
    KURC      SMALLINT,
    CONSTRAINT PK_OTZHTR PRIMARY KEY (OWNER, PR, NKD, NS, Z, FD)
);
CREATE INDEX OTZHTR_KP ON OTZHTR (KP);
CREATE INDEX OTZHTR_KDHT ON OTZHTR (KDHT);

-- Staffing-unit numbers, one per inserted OTZHTR row.
CREATE TABLE OTZHTRUN (
    KDHT      INTEGER NOT NULL,
    OWNER     INTEGER,
    PR        SMALLINT,
    NKD       SMALLINT,
    NS        SMALLINT,
    Z         SMALLINT,
    FD        DATE,
    CONSTRAINT PK_OTZHTRUN PRIMARY KEY (KDHT)
);
CREATE DESCENDING INDEX OTZHTRUN_KDHT_DESC ON OTZHTRUN (KDHT);
CREATE INDEX OTZHTRUN_POS ON OTZHTRUN (OWNER, PR, NKD, NS, Z, FD);

-- Which employee holds which version of a place.
CREATE TABLE OTZKPHT (
    KP        INTEGER NOT NULL,
    OWNER     INTEGER NOT NULL,
    PR        SMALLINT NOT NULL,
    NKD       SMALLINT NOT NULL,
    NS        SMALLINT NOT NULL,
    Z         SMALLINT NOT NULL,
    FD        DATE NOT NULL,
    CONSTRAINT PK_OTZKPHT PRIMARY KEY (KP, FD, OWNER, PR, NKD, NS, Z)
);
CREATE INDEX OTZKPHT_POS ON OTZKPHT (OWNER, PR, NKD, NS, Z);

-- Allowances of a staffing-table version; the arrangement keys its employee rows here as
-- OWNER = UNSD, PR = KP, NKD, NS = 0, Z = KD, FD = DTO, hence the integer key columns.
CREATE TABLE OTZNAD (
    OWNER     INTEGER NOT NULL,
    PR        INTEGER NOT NULL,
    NKD       INTEGER NOT NULL,
    NS        INTEGER NOT NULL,
    Z         INTEGER NOT NULL,
    FD        DATE NOT NULL,
    KOD       SMALLINT NOT NULL,
    KNU       SMALLINT NOT NULL,
    PRC       SMALLINT,
    SUMMA     DOUBLE PRECISION,
    PRH       SMALLINT,
    CONSTRAINT PK_OTZNAD PRIMARY KEY (OWNER, PR, NKD, NS, Z, FD, KOD, KNU)
);

CREATE TABLE OTZHTNP (
    OWNER     INTEGER NOT NULL,
    PR        SMALLINT,
    N         SMALLINT,
    KD        INTEGER,
    NS        SMALLINT,
    Z         SMALLINT,
    FD        DATE
);
CREATE INDEX OTZHTNP_OWNER ON OTZHTNP (OWNER, PR);

-- Yearly norm of working hours; YY is the year minus 1980.
CREATE TABLE OTZYYNRM (
    YY        SMALLINT NOT NULL,
    NORM      DOUBLE PRECISION,
    CONSTRAINT PK_OTZYYNRM PRIMARY KEY (YY)
);

-- Department defaults for kind of activity and financing.
CREATE TABLE OTZRUC (
    OWNER     INTEGER NOT NULL,
    OKP       INTEGER,
    VD        SMALLINT,
    IFF       SMALLINT,
    CONSTRAINT PK_OTZRUC PRIMARY KEY (OWNER)
);

CREATE TABLE OTZRUC2 (
    KP        INTEGER NOT NULL,
    PRZ       SMALLINT,
    CONSTRAINT PK_OTZRUC2 PRIMARY KEY (KP)
);

CREATE TABLE OTZISH (
    FD        DATE NOT NULL,
    PR        SMALLINT NOT NULL,
    CONSTRAINT PK_OTZISH PRIMARY KEY (FD, PR)
);

-- Code books.
CREATE TABLE ZPKD (
    D         INTEGER NOT NULL,
    N         VARCHAR(100),
    CONSTRAINT PK_ZPKD PRIMARY KEY (D)
);

CREATE TABLE OTZDIAP (
    DOL       INTEGER NOT NULL,
    RAZN      SMALLINT,
    RAZK      SMALLINT,
    CONSTRAINT PK_OTZDIAP PRIMARY KEY (DOL)
);

-- Code of a position by the national classifier of occupations.
CREATE TABLE OTZTAB (
    D         INTEGER NOT NULL,
    K         INTEGER,
    CONSTRAINT PK_OTZTAB PRIMARY KEY (D)
);

CREATE TABLE ZPKAT (
    K         SMALLINT NOT NULL,
    N         VARCHAR(40),
    CONSTRAINT PK_ZPKAT PRIMARY KEY (K)
);

CREATE TABLE ZPKOP (
    K         SMALLINT NOT NULL,
    N         VARCHAR(60),
    KOD       SMALLINT,
    KNU       SMALLINT,
    CONSTRAINT PK_ZPKOP PRIMARY KEY (K)
);

-- Four-part cost-allocation codes "ЦО/ПДР/ЦЕХ/ВИД".
CREATE TABLE ZPCOT (
    K         INTEGER NOT NULL,
    N         VARCHAR(60),
    COTZ      SMALLINT,
    KPVZ      SMALLINT,
    CHZ       SMALLINT,
    VZZ       SMALLINT,
    CONSTRAINT PK_ZPCOT PRIMARY KEY (K)
);

CREATE TABLE OTZUT (
    K         SMALLINT NOT NULL,
    N         VARCHAR(60),
    CONSTRAINT PK_OTZUT PRIMARY KEY (K)
);

CREATE TABLE OTZRR (
    K         SMALLINT NOT NULL,
    N         VARCHAR(60),
    CONSTRAINT PK_OTZRR PRIMARY KEY (K)
);

CREATE TABLE OTZVD (
    K         SMALLINT NOT NULL,
    N         VARCHAR(60),
    CONSTRAINT PK_OTZVD PRIMARY KEY (K)
);

-- Levels of the kinds of activity: K2 belongs to the upper level K1; upper levels carry K2 = 255.
CREATE TABLE OTZVDI (
    K1        SMALLINT NOT NULL,
    K2        SMALLINT NOT NULL,
    CONSTRAINT PK_OTZVDI PRIMARY KEY (K1, K2)
);
CREATE INDEX OTZVDI_K2 ON OTZVDI (K2);

CREATE TABLE OTZFIN (
    K         SMALLINT NOT NULL,
    N         VARCHAR(60),
    CONSTRAINT PK_OTZFIN PRIMARY KEY (K)
);

CREATE TABLE OTZZU (
    K         SMALLINT NOT NULL,
    N         VARCHAR(60),
    CONSTRAINT PK_OTZZU PRIMARY KEY (K)
);

CREATE TABLE OTZTS (
    K         SMALLINT NOT NULL,
    N         VARCHAR(60),
    CONSTRAINT PK_OTZTS PRIMARY KEY (K)
);

CREATE TABLE OTZMSTN (
    MST       INTEGER NOT NULL,
    N         VARCHAR(100),
    CONSTRAINT PK_OTZMSTN PRIMARY KEY (MST)
);

-- Notes for parental leave; PR tells whether the position stays counted.
CREATE TABLE OTZPRDL (
    KOD       SMALLINT NOT NULL,
    N         VARCHAR(100),
    PR        SMALLINT,
    CONSTRAINT PK_OTZPRDL PRIMARY KEY (KOD)
);

CREATE TABLE OTZCOM (
    K         SMALLINT NOT NULL,
    N         VARCHAR(50),
    CONSTRAINT PK_OTZCOM PRIMARY KEY (K)
);

-- Allowance types.
CREATE TABLE ZPKNUS (
    KOD       SMALLINT NOT NULL,
    KNU       SMALLINT NOT NULL,
    FCLS      SMALLINT,
    N         VARCHAR(60),
    CONSTRAINT PK_ZPKNUS PRIMARY KEY (KOD, KNU)
);

CREATE TABLE ZPKPV (
    PR        SMALLINT NOT NULL,
    K         SMALLINT NOT NULL,
    N         VARCHAR(60),
    CONSTRAINT PK_ZPKPV PRIMARY KEY (PR, K)
);

-- Tariff grids: grades 1..20 per grid, pay system, kind of activity and period (PRI 2 current, 1 previous).
CREATE TABLE OTZITRS (
    NN        SMALLINT NOT NULL,
    OPL       SMALLINT NOT NULL,
    VD        SMALLINT NOT NULL,
    PRI       SMALLINT NOT NULL,
    NM        VARCHAR(60),
    OKL01     DOUBLE PRECISION,
    OKL02     DOUBLE PRECISION,
    OKL03     DOUBLE PRECISION,
    OKL04     DOUBLE PRECISION,
    OKL05     DOUBLE PRECISION,
    OKL06     DOUBLE PRECISION,
    OKL07     DOUBLE PRECISION,
    OKL08     DOUBLE PRECISION,
    OKL09     DOUBLE PRECISION,
    OKL10     DOUBLE PRECISION,
    OKL11     DOUBLE PRECISION,
    OKL12     DOUBLE PRECISION,
    OKL13     DOUBLE PRECISION,
    OKL14     DOUBLE PRECISION,
    OKL15     DOUBLE PRECISION,
    OKL16     DOUBLE PRECISION,
    OKL17     DOUBLE PRECISION,
    OKL18     DOUBLE PRECISION,
    OKL19     DOUBLE PRECISION,
    OKL20     DOUBLE PRECISION,
    CONSTRAINT PK_OTZITRS PRIMARY KEY (NN, OPL, VD, PRI)
);

-- Payroll accounts: one record per employee and month.
CREATE TABLE ZPLS (
    KP        INTEGER NOT NULL,
    FD        DATE NOT NULL,
    DOL       INTEGER,
    KAT       SMALLINT,
    OKL       DOUBLE PRECISION,
    TAR       DOUBLE PRECISION,
    AW        SMALLINT,
    PR        SMALLINT,
    KNP       SMALLINT,
    NGR       SMALLINT,
    NTAB      INTEGER,
    OTP       SMALLINT,
    UW        SMALLINT,
    TN        INTEGER,
    OPL       SMALLINT,
    BSDS      SMALLINT,
    BSDSS     SMALLINT,
    BSKS      SMALLINT,
    BSKSS     SMALLINT,
    PERI1     INTEGER,
    SUM1      DOUBLE PRECISION,
    FDK       DATE,
    FDO       DATE,
    FDT       DATE,
    FDZ       DATE,
    COTZ      SMALLINT,
    CHZ       SMALLINT,
    KPVZ      SMALLINT,
    VZZ       SMALLINT,
    BSDK      INTEGER,
    BSKK      INTEGER,
    EZZ       SMALLINT,
    CONSTRAINT PK_ZPLS PRIMARY KEY (KP, FD)
);
CREATE INDEX ZPLS_FD ON ZPLS (FD);

-- Dated detail of the payroll accounts (a record from each change on).
CREATE TABLE ZPLSDT (
    KP        INTEGER NOT NULL,
    FD        DATE NOT NULL,
    DOL       INTEGER,
    KAT       SMALLINT,
    OKL       DOUBLE PRECISION,
    TAR       DOUBLE PRECISION,
    AW        SMALLINT,
    PR        SMALLINT,
    KNP       SMALLINT,
    NGR       SMALLINT,
    NTAB      INTEGER,
    OTP       SMALLINT,
    UW        SMALLINT,
    TN        INTEGER,
    OPL       SMALLINT,
    BSDS      SMALLINT,
    BSDSS     SMALLINT,
    BSKS      SMALLINT,
    BSKSS     SMALLINT,
    PERI1     INTEGER,
    SUM1      DOUBLE PRECISION,
    FDK       DATE,
    FDO       DATE,
    FDT       DATE,
    FDZ       DATE,
    COTZ      SMALLINT,
    CHZ       SMALLINT,
    KPVZ      SMALLINT,
    VZZ       SMALLINT,
    BSDK      INTEGER,
    BSKK      INTEGER,
    EZZ       SMALLINT,
    CONSTRAINT PK_ZPLSDT PRIMARY KEY (KP, FD)
);

-- Payroll account extension per month: PERC5 kind of activity, PERC3 tariff grid,
-- PERI1 department and SUM1 rate in payroll, SUM4 the month's accrual.
CREATE TABLE ZPLSPRO (
    KP        INTEGER NOT NULL,
    FD        DATE NOT NULL,
    PERC5     DOUBLE PRECISION,
    PERC3     DOUBLE PRECISION,
    SUM4      DOUBLE PRECISION,
    PERI1     INTEGER,
    SUM1      DOUBLE PRECISION,
    CONSTRAINT PK_ZPLSPRO PRIMARY KEY (KP, FD)
);

-- Employees' allowances of a month; PR is the kind of value like OTZNAD.PRC.
CREATE TABLE ZPLSN (
    KP        INTEGER NOT NULL,
    FD        DATE NOT NULL,
    KOD       SMALLINT NOT NULL,
    KNU       SMALLINT NOT NULL,
    PR        SMALLINT,
    SUMMA     DOUBLE PRECISION,
    CONSTRAINT PK_ZPLSN PRIMARY KEY (KP, FD, KOD, KNU)
);

-- Personnel orders of payroll (VID 3 transfer, 8 change of salary); PR 0 while unprocessed.
CREATE TABLE ZPKPR (
    FD        DATE NOT NULL,
    KP        INTEGER NOT NULL,
    VID       SMALLINT NOT NULL,
    NP        VARCHAR(10) NOT NULL,
    PR        SMALLINT,
    OWNER     INTEGER,
    DOL       INTEGER,
    OKL       DOUBLE PRECISION,
    CONSTRAINT PK_ZPKPR PRIMARY KEY (FD, KP, VID, NP)
);
CREATE INDEX ZPKPR_KP ON ZPKPR (KP, VID, FD);

CREATE TABLE ZPKPRP (
    FD        DATE NOT NULL,
    KP        INTEGER NOT NULL,
    VID       SMALLINT NOT NULL,
    NP        VARCHAR(10) NOT NULL,
    PR        SMALLINT,
    OWNER     INTEGER,
    DOL       INTEGER,
    OKL       DOUBLE PRECISION,
    CONSTRAINT PK_ZPKPRP PRIMARY KEY (FD, KP, VID, NP)
);
CREATE INDEX ZPKPRP_KP ON ZPKPRP (KP, VID, FD);

-- Service record: dismissal dates FD..FD5.
CREATE TABLE ZPSTAG (
    KP        INTEGER NOT NULL,
    FD        DATE,
    FD1       DATE,
    FD2       DATE,
    FD3       DATE,
    FD4       DATE,
    FD5       DATE,
    CONSTRAINT PK_ZPSTAG PRIMARY KEY (KP)
);

-- Surcharges for closed months after an indexation.
CREATE TABLE ZPINDOZ (
    FD        DATE NOT NULL,
    KP        INTEGER NOT NULL,
    FD1       DATE,
    KOF       DOUBLE PRECISION,
    CONSTRAINT PK_ZPINDOZ PRIMARY KEY (FD, KP)
);

-- Indexation documents: index, settings and rows.
CREATE TABLE OTIZTRZI (
    FD        DATE,
    NT        INTEGER,
    UND       INTEGER NOT NULL,
    CONSTRAINT PK_OTIZTRZI PRIMARY KEY (UND)
);
CREATE INDEX OTIZTRZI_FD ON OTIZTRZI (FD, NT);

CREATE TABLE OTIZTRZU (
    UND       INTEGER NOT NULL,
    KPD       INTEGER,
    FD        DATE,
    NT        INTEGER,
    FLZOTZ    SMALLINT,
    FDU       DATE,
    NN        SMALLINT,
    KAT       VARCHAR(4),
    OPL1      VARCHAR(2),
    Z         VARCHAR(2),
    RGSRT     SMALLINT,
    SBF       VARCHAR(10),
    CONSTRAINT PK_OTIZTRZU PRIMARY KEY (UND)
);
CREATE DESCENDING INDEX OTIZTRZU_UND_DESC ON OTIZTRZU (UND);

CREATE TABLE OTIZTRSS (
    UND       INTEGER NOT NULL,
    OWNER     INTEGER NOT NULL,
    PR        SMALLINT NOT NULL,
    NKD       SMALLINT NOT NULL,
    NS        SMALLINT NOT NULL,
    KP        INTEGER NOT NULL,
    NOKL      DOUBLE PRECISION,
    KERR      SMALLINT,
    NN        SMALLINT,
    SOKL      DOUBLE PRECISION,
    TN        INTEGER,
    UR        SMALLINT,
    STV       DOUBLE PRECISION,
    VD        SMALLINT,
    OPL       SMALLINT,
    RZ        SMALLINT,
    KD        INTEGER DEFAULT 0 NOT NULL,
    CBKOR     VARCHAR(2),
    DOPZP     SMALLINT,
    CONSTRAINT PK_OTIZTRSS PRIMARY KEY (UND, OWNER, PR, NKD, NS, KP, KD)
);

-- Hand-over of applied indexation rows to the personnel database.
CREATE TABLE OTIZKDR (
    FD        DATE NOT NULL,
    UND       INTEGER NOT NULL,
    OWNER     INTEGER NOT NULL,
    PR        SMALLINT NOT NULL,
    NKD       SMALLINT NOT NULL,
    NS        SMALLINT NOT NULL,
    KP        INTEGER NOT NULL,
    NOKL      DOUBLE PRECISION,
    KERR      SMALLINT,
    NN        SMALLINT,
    SOKL      DOUBLE PRECISION,
    TN        INTEGER,
    UR        SMALLINT,
    STV       DOUBLE PRECISION,
    VD        SMALLINT,
    OPL       SMALLINT,
    RZ        SMALLINT,
    KD        INTEGER DEFAULT 0 NOT NULL,
    CBKOR     VARCHAR(2),
    CONSTRAINT PK_OTIZKDR PRIMARY KEY (FD, UND, OWNER, PR, NKD, NS, KP, KD)
);
CREATE INDEX OTIZKDR_UND ON OTIZKDR (UND);

-- Staffing arrangement: dated movement rows (department headers, position headers, occupations).
CREATE TABLE KDHTRO (
    OWNER     INTEGER NOT NULL,
    KD        INTEGER NOT NULL,
    NKD       INTEGER NOT NULL,
    KP        INTEGER NOT NULL,
    DTO       DATE NOT NULL,
    KTD       INTEGER NOT NULL,
    UNSD      INTEGER NOT NULL,
    PPZ       INTEGER NOT NULL,
    NN        INTEGER,
    KTHT      INTEGER,
    OKL       DOUBLE PRECISION,
    OKL1      DOUBLE PRECISION,
    FOT       DOUBLE PRECISION,
    NADV      DOUBLE PRECISION,
    STV       DOUBLE PRECISION,
    STV1      DOUBLE PRECISION,
    KAT       INTEGER,
    RZ        INTEGER,
    RZ1       INTEGER,
    OPL       INTEGER,
    KUT       INTEGER,
    KVR       INTEGER,
    KPZ       INTEGER,
    KHR       INTEGER,
    KRT       INTEGER,
    KRR       INTEGER,
    KVD       INTEGER,
    KTPD      INTEGER,
    NMDD      VARCHAR(100),
    PRIMD     VARCHAR(200),
    KTDK      INTEGER,
    UNSDK     INTEGER,
    DTOK      DATE,
    VD        INTEGER,
    IFF       INTEGER,
    COTZ      INTEGER,
    KPVZ      INTEGER,
    CHZ       INTEGER,
    VZZ       INTEGER,
    KZU       INTEGER,
    KURC      INTEGER,
    DTPS      DATE,
    PRPS      SMALLINT,
    TS        SMALLINT,
    KODPR     INTEGER,
    FDPSK     DATE,
    MST       INTEGER,
    CONSTRAINT PK_KDHTRO PRIMARY KEY (OWNER, KD, NKD, KP, DTO, KTD, UNSD, PPZ)
);
-- The as-of-date queries of the arrangement: state of a line at a date and max(DTO).
CREATE INDEX KDHTRO_POS_DTO ON KDHTRO (OWNER, KD, NKD, DTO);
CREATE DESCENDING INDEX KDHTRO_POS_DTO_DESC ON KDHTRO (OWNER, KD, NKD, DTO);
CREATE INDEX KDHTRO_KP_DTO ON KDHTRO (KP, DTO);
CREATE DESCENDING INDEX KDHTRO_KP_DTO_DESC ON KDHTRO (KP, DTO);
CREATE INDEX KDHTRO_CLOSE ON KDHTRO (UNSDK, KTDK, DTOK);
CREATE INDEX KDHTRO_UNSD ON KDHTRO (UNSD);

-- Movement types.
CREATE TABLE KDSD (
    KTD       INTEGER NOT NULL,
    NMS       VARCHAR(100),
    CONSTRAINT PK_KDSD PRIMARY KEY (KTD)
);

-- Order lines, one per arrangement change.
CREATE TABLE KDSDJS (
    UNSD      INTEGER NOT NULL,
    KTD       INTEGER,
    UND       INTEGER,
    KSD       SMALLINT,
    KP        INTEGER,
    DTO       DATE,
    MOTIV     VARCHAR(100),
    CONSTRAINT PK_KDSDJS PRIMARY KEY (UNSD)
);
CREATE INDEX KDSDJS_UND ON KDSDJS (UND);

-- Order headers.
CREATE TABLE KDSDJZ (
    UND       INTEGER NOT NULL,
    KTD       INTEGER,
    DTV       DATE,
    STD       SMALLINT,
    ND        VARCHAR(20),
    RPR       INTEGER,
    KOMM      VARCHAR(200),
    KOMM2     VARCHAR(200),
    MDOL      VARCHAR(100),
    MFIO      VARCHAR(100),
    CONSTRAINT PK_KDSDJZ PRIMARY KEY (UND)
);

-- Movement records of employees written by the indexation on the arrangement.
CREATE TABLE KDT2IIIDVG (
    UNSD      INTEGER NOT NULL,
    KP        INTEGER,
    DTO       DATE,
    OWNER     INTEGER,
    KD        INTEGER,
    NKD       INTEGER,
    KTD       INTEGER,
    KTHT      INTEGER,
    OKL       DOUBLE PRECISION,
    NADV      DOUBLE PRECISION,
    STV       DOUBLE PRECISION,
    KAT       INTEGER,
    RZ        INTEGER,
    OPL       INTEGER,
    KUT       INTEGER,
    KVR       INTEGER,
    KHR       INTEGER,
    KRT       INTEGER,
    KRR       INTEGER,
    DTN       DATE,
    DTI       DATE,
    KOSD      INTEGER,
    NMDS      VARCHAR(100),
    NMDL      VARCHAR(100),
    NMDD      VARCHAR(100),
    PRIMD     VARCHAR(200),
    NPMR      VARCHAR(20),
    NPPF      VARCHAR(20),
    DOCPR     VARCHAR(100),
    DOCOSN    VARCHAR(200),
    DOCN      VARCHAR(20),
    DOCDATE   DATE,
    CONTRACTUNSD INTEGER,
    KTPD      INTEGER,
    PUP       INTEGER,
    MDD       VARCHAR(100),
    BOOK      SMALLINT,
    TSTG1     SMALLINT,
    TSTG2     SMALLINT,
    TSTG4     SMALLINT,
    TSTG8     SMALLINT,
    TSTG16    SMALLINT,
    TSTG32    SMALLINT,
    TSTG64    SMALLINT,
    PPR       SMALLINT,
    MTUV      VARCHAR(100),
    PREMOLD   DOUBLE PRECISION,
    PREMTEC   DOUBLE PRECISION,
    PSZD      SMALLINT,
    CONSTRAINT PK_KDT2IIIDVG PRIMARY KEY (UNSD)
);
CREATE INDEX KDT2IIIDVG_KP ON KDT2IIIDVG (KP, DTO);

-- System constants and document locks.
CREATE TABLE SPCONST (
    IDCONST   VARCHAR(100) NOT NULL,
    NAME      VARCHAR(200),
    CNST      VARCHAR(300),
    CONSTRAINT PK_SPCONST PRIMARY KEY (IDCONST)
);

CREATE TABLE CONSTH (
    C_KEY     VARCHAR(30) NOT NULL,
    C_D       VARCHAR(100),
    C_N       VARCHAR(100),
    CONSTRAINT PK_CONSTH PRIMARY KEY (C_KEY)
);

-- Per-user working dates, department and department scope.
CREATE TABLE ZPCLIENTS (
    USR       VARCHAR(20) NOT NULL,
    DT        DATE,
    DT1       DATE,
    DT2       DATE,
    KP        INTEGER,
    KPSEW     VARCHAR(1000),
    CONSTRAINT PK_ZPCLIENTS PRIMARY KEY (USR)
);

-- Account dates; UU = 3 is the actuality date.
CREATE TABLE SPUUK (
    UU        SMALLINT NOT NULL,
    DT        DATE,
    CONSTRAINT PK_SPUUK PRIMARY KEY (UU)
);

CREATE TABLE VERBASQZ (
    IDQZX     INTEGER NOT NULL,
    IDCLIENT  INTEGER,
    IDKPV     INTEGER,
    CONSTRAINT PK_VERBASQZ PRIMARY KEY (IDQZX)
);

-- Enterprise passport, row P = 1.
CREATE TABLE ZPPASP (
    P         SMALLINT NOT NULL,
    INN       VARCHAR(12),
    GNI       INTEGER,
    NASH      INTEGER,
    BUH       INTEGER,
    CONSTRAINT PK_ZPPASP PRIMARY KEY (P)
);

CREATE TABLE ZPPASP1 (
    P         SMALLINT NOT NULL,
    N         VARCHAR(160),
    OGRN      VARCHAR(15),
    OKATO     VARCHAR(11),
    OKWED     VARCHAR(10),
    OKDP      VARCHAR(10),
    OKOGU     VARCHAR(10),
    OKONH     VARCHAR(10),
    OKOPF     VARCHAR(10),
    OKFS      VARCHAR(10),
    OKPO      VARCHAR(10),
    KPP       VARCHAR(9),
    RGPF      VARCHAR(20),
    RGFSS     VARCHAR(20),
    RGFOMS    VARCHAR(20),
    RASH      INTEGER,
    KASSIR    INTEGER,
    ZAMDIR    INTEGER,
    NACHOK    INTEGER,
    OKTMO     VARCHAR(11),
    CONSTRAINT PK_ZPPASP1 PRIMARY KEY (P)
);

CREATE TABLE ZPPASP2 (
    P         SMALLINT NOT NULL,
    BSKS      SMALLINT,
    BSKSS     SMALLINT,
    BSKK      INTEGER,
    NDFLFB    DOUBLE PRECISION,
    TRAVM     DOUBLE PRECISION,
    PROF      DOUBLE PRECISION,
    PERKOP    DOUBLE PRECISION,
    DOSTAV    DOUBLE PRECISION,
    ESNKOP    DOUBLE PRECISION,
    KBU       SMALLINT,
    USN       INTEGER,
    KBUO      INTEGER,
    CONSTRAINT PK_ZPPASP2 PRIMARY KEY (P)
);

-- The rows of an indexation document staged inside the transaction of its control or apply, so
-- that each table is read and written by one statement for all rows; emptied at the end of the
-- transaction. IXCHECK: the rows whose data the control reads (STAFF, PAY: the marks it checks).
CREATE GLOBAL TEMPORARY TABLE IXCHECK (
    I         INTEGER NOT NULL,
    OWNER     INTEGER,
    PR        INTEGER,
    NKD       INTEGER,
    NS        INTEGER,
    KP        INTEGER,
    KD        INTEGER,
    OPL       INTEGER,
    STAFF     SMALLINT,
    PAY       SMALLINT,
    CONSTRAINT PK_IXCHECK PRIMARY KEY (I)
) ON COMMIT DELETE ROWS;

-- The controlled rows (the document row's columns, as the apply stores them) and what the apply
-- writes for each applied one, by round (RND: the list is applied a few thousand rows at a time,
-- and an account or place met again within a round waits for the next one).
-- H*: the staffing table's version (Z, HFD the version in force); A*: the account ZPLS; T*: its
-- detail ZPLSDT (*CASE 1 the rate at the date, 2 a copy of the record *SRC); KOF the surcharge;
-- L*: the arrangement line's state row and NEWUNSD its order line.
CREATE GLOBAL TEMPORARY TABLE IXAPPLY (
    I         INTEGER NOT NULL,
    RND       INTEGER,
    OWNER     INTEGER,
    PR        INTEGER,
    NKD       INTEGER,
    NS        INTEGER,
    KP        INTEGER,
    KD        INTEGER,
    NOKL      DOUBLE PRECISION,
    KERR      INTEGER,
    NN        INTEGER,
    SOKL      DOUBLE PRECISION,
    TN        INTEGER,
    UR        INTEGER,
    STV       DOUBLE PRECISION,
    VD        INTEGER,
    OPL       INTEGER,
    RZ        INTEGER,
    CBKOR     VARCHAR(2),
    DOPZP     SMALLINT,
    HANDOVER  SMALLINT,
    Z         INTEGER,
    HFD       DATE,
    HSET      SMALLINT,
    HSETARH   SMALLINT,
    HCLOSE    SMALLINT,
    HCOPY     SMALLINT,
    HSRC      DATE,
    HCOPYARH  SMALLINT,
    HREPL     SMALLINT,
    HLATER    SMALLINT,
    LINK      SMALLINT,
    ACASE     SMALLINT,
    ASRC      DATE,
    ATAR      SMALLINT,
    ADOL      INTEGER,
    ALATER    SMALLINT,
    TCASE     SMALLINT,
    TSRC      DATE,
    TFROMA    SMALLINT,
    TTAR      SMALLINT,
    TDOL      INTEGER,
    TLATER    SMALLINT,
    KOF       DOUBLE PRECISION,
    LDTO      DATE,
    LKTD      INTEGER,
    LUNSD     INTEGER,
    LPPZ      INTEGER,
    LINPLACE  SMALLINT,
    NEWUNSD   INTEGER,
    CONSTRAINT PK_IXAPPLY PRIMARY KEY (I)
) ON COMMIT DELETE ROWS;
CREATE INDEX IXAPPLY_RND ON IXAPPLY (RND);
