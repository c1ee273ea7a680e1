/*
 * Holds the program's bilingual message texts and turns Message values into English or Hungarian
 * text. The catalogue kCatalogue is indexed directly by MsgId, so a compile-time check keeps its
 * entries in that order. Rendering is recursive: Message::render renders each MessageArg in the
 * same language, whether plain text, an errno or a nested Message, and then substitutes the
 * results into the entry's template with fillTemplate. Errno texts come from the C library's
 * strerror in English and from the kOsTexts table in Hungarian. A nested message marked as a
 * clause is passed through asClause, so that a complete sentence can be read on inside another
 * one.
 */
#include "data/messages.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace ptg {

namespace {

using enum MsgId;

// The catalogue, in the order of MsgId. A path, a column name or a value
// stands as an argument; "a(z)" before an argument is the article that fits
// whatever it holds.
constexpr MessageEntry kCatalogue[] = {
    {Verbatim, "Verbatim", "{1}", "{1}"},
    {Component, "Component", "{1}: {2}", "{1}: {2}"},

    // --- tables
    {RepairAdvice, "RepairAdvice",
     "Repair the table in the invoicing program or restore it from a backup copy, then try again.",
     "Javítsa ki a táblát a számlázó programban, vagy állítsa vissza egy biztonsági mentésből, majd próbálja újra."},
    {TableEndsEarly, "TableEndsEarly",
     "The table {1} ends before its last record: it is damaged, or another program cut it short while it was read. "
     "{2}",
     "A(z) {1} tábla az utolsó rekordja előtt véget ér: megsérült, vagy egy másik program olvasás közben "
     "megcsonkította. {2}"},
    {TableCannotRead, "TableCannotRead", "Cannot read the table {1}: {2}", "A(z) {1} tábla nem olvasható: {2}"},
    {TableCannotWrite, "TableCannotWrite", "Cannot write the table {1}: {2}", "A(z) {1} táblába nem lehet írni: {2}"},
    {TableCannotOpen, "TableCannotOpen", "Cannot open the table {1}: {2}", "A(z) {1} tábla nem nyitható meg: {2}"},
    {TableCannotLock, "TableCannotLock", "Cannot lock the table {1}: {2}", "A(z) {1} tábla nem zárolható: {2}"},
    {TableCannotEmpty, "TableCannotEmpty", "Cannot empty the table {1}: {2}", "A(z) {1} tábla nem üríthető ki: {2}"},
    {TableCannotSync, "TableCannotSync", "Cannot write the table to the disk {1}: {2}",
     "A(z) {1} tábla nem menthető a lemezre: {2}"},
    {TableBusy, "TableBusy", "The table {1} is in use by another program. Close it there and try again.",
     "A(z) {1} táblát egy másik program használja. Zárja be ott, majd próbálja újra."},
    {TableNoColumn, "TableNoColumn", "The table {1} has no column {2}.", "A(z) {1} táblában nincs {2} nevű oszlop."},
    {TableNoSuchColumn, "TableNoSuchColumn", "No such column in {1}.", "Nincs ilyen oszlop a(z) {1} táblában."},
    {TableNoCurrentRecord, "TableNoCurrentRecord", "The table {1} has no current record.",
     "A(z) {1} táblában nincs aktuális rekord."},
    {TableBadValue, "TableBadValue", "The table {1} holds {2} {3} in column {4} of record {5}.",
     "A(z) {1} tábla {5}. rekordjának {4} oszlopában hibás {2} áll: {3}."},
    {TableOverflowFiller, "TableOverflowFiller",
     "The table {1} holds {2} in column {3} of record {4}: the mark of a number too wide for its column, whose value "
     "is lost. Correct the record in the invoicing program, then try again.",
     "A(z) {1} tábla {4}. rekordjának {3} oszlopában {2} áll: ez az oszlopnál szélesebb szám jele, az értéke "
     "elveszett. Javítsa ki a rekordot a számlázó programban, majd próbálja újra."},
    {TableRecordNotWritten, "TableRecordNotWritten", "The record was not written to {1}: {2}. Nothing was written.",
     "A rekord nem került be a(z) {1} táblába: {2}. A táblába semmi sem íródott."},
    {TableRefusedColumn, "TableRefusedColumn", "the value of column {1} was refused ({2})",
     "a(z) {1} oszlop értékét a tábla nem fogadta el ({2})"},
    {TableRefusalsJoined, "TableRefusalsJoined", "{1}; {2}", "{1}; {2}"},
    {TableNotEditing, "TableNotEditing", "The table {1} is not being edited: call append or edit first.",
     "A(z) {1} tábla nincs szerkesztés alatt: előbb új rekordot kell kezdeni, vagy szerkesztésre kell nyitni."},
    {TableReadOnly, "TableReadOnly", "The table {1} is open for reading only.",
     "A(z) {1} tábla csak olvasásra van megnyitva."},
    {TableFolderNotFolder, "TableFolderNotFolder",
     "The database folder {1} is not a folder; the table {2} cannot be opened.",
     "Az adatbázis mappájaként megadott {1} nem mappa, ezért a(z) {2} tábla nem nyitható meg. Válassza ki az "
     "adatbázis mappáját."},
    {TableFolderMissing, "TableFolderMissing",
     "The database folder {1} does not exist; the table {2} cannot be opened.",
     "Az adatbázis {1} mappája nem létezik, ezért a(z) {2} tábla nem nyitható meg. Válassza ki az adatbázis "
     "mappáját."},
    {TableMissing, "TableMissing", "The table {1} does not exist.",
     "A(z) {1} tábla nem létezik. Ellenőrizze, hogy jó-e az adatbázis mappája."},
    {TableIsFolder, "TableIsFolder", "{1} is a folder, not a dBase table.", "{1} egy mappa, nem dBase tábla."},
    {TableNotWritable, "TableNotWritable", "The table {1} cannot be opened for writing.",
     "A(z) {1} tábla nem nyitható meg írásra."},
    {TableMissingNeededColumn, "TableMissingNeededColumn", "The table {1} has no column {2}, which this program needs.",
     "A(z) {1} táblából hiányzik a(z) {2} oszlop, amelyre a programnak szüksége van."},
    {TableNotOpen, "TableNotOpen", "The table is not open.", "A tábla nincs megnyitva."},
    {TableNoRecord, "TableNoRecord", "The table {1} has no record {2}.", "A(z) {1} táblának nincs {2}. rekordja."},
    {TableNoRecordToEdit, "TableNoRecordToEdit", "The table {1} has no current record to edit.",
     "A(z) {1} táblában nincs szerkeszthető aktuális rekord."},
    {TableNotNumberColumn, "TableNotNumberColumn", "The column {1} of {2} is not a number column.",
     "A(z) {2} tábla {1} oszlopa nem szám típusú."},
    {TableValueTooWide, "TableValueTooWide", "The value {1} does not fit the column {2} (N({3},{4})) of {5}.",
     "A(z) {1} érték nem fér el a(z) {5} tábla {2} oszlopában (N({3},{4}))."},
    {TableNotDateColumn, "TableNotDateColumn", "The column {1} of {2} is not a date column.",
     "A(z) {2} tábla {1} oszlopa nem dátum típusú."},
    {TableDateNotStorable, "TableDateNotStorable", "The date {1} cannot be stored in {2}.",
     "A(z) {1} dátum nem tárolható a(z) {2} táblában."},
    {TableRecordWrongLength, "TableRecordWrongLength",
     "A record of {1} bytes cannot be appended to {2}, whose records have {3}.",
     "Egy {1} bájtos rekord nem fűzhető a(z) {2} táblához, amelynek rekordjai {3} bájtosak."},
    {TableNoRecordToDelete, "TableNoRecordToDelete", "The table {1} has no current record to delete.",
     "A(z) {1} táblában nincs törölhető aktuális rekord."},
    {TableNotExclusiveToEmpty, "TableNotExclusiveToEmpty", "The table {1} must be open exclusively to be emptied.",
     "A(z) {1} tábla csak kizárólagos megnyitással üríthető ki."},
    {TableNotExclusiveForIndex, "TableNotExclusiveForIndex",
     "The table {1} must be open exclusively for its index to be made.",
     "A(z) {1} tábla indexe csak kizárólagos megnyitással készíthető el."},
    {TableCannotCreate, "TableCannotCreate", "Cannot create the table {1}: {2}", "A(z) {1} tábla nem hozható létre: {2}"},
    {TableDamagedCount, "TableDamagedCount",
     "The table {1} is damaged: its header counts {2} records of {3} bytes, but the file has room for {4}. {5}",
     "A(z) {1} tábla megsérült: a fejléce szerint {2} darab {3} bájtos rekordja van, de a fájlban csak {4} rekordnak "
     "van hely. {5}"},
    {TableDamagedCountColumns, "TableDamagedCountColumns",
     "The table {1} is damaged: its header counts {2} records of {3} bytes (its columns take {5}), but the file has "
     "room for {4}. {6}",
     "A(z) {1} tábla megsérült: a fejléce szerint {2} darab {3} bájtos rekordja van (az oszlopai {5} bájtot "
     "foglalnak), de a fájlban csak {4} rekordnak van hely. {6}"},
    {TableNotDbase, "TableNotDbase", "{1} is not a dBase table ({2}).", "{1} nem dBase tábla ({2})."},
    {TableEncrypted, "TableEncrypted", "{1} is encrypted and cannot be read.", "{1} titkosított, ezért nem olvasható."},
    {TableColumnCount, "TableColumnCount", "A table needs 1 to 255 columns: {1}",
     "Egy táblának 1–255 oszlopa lehet: {1}"},
    {TableBadColumnName, "TableBadColumnName", "The column name '{1}' is not a dBase column name ({2}).",
     "A(z) '{1}' nem érvényes dBase oszlopnév ({2})."},
    {TableBadColumnWidth, "TableBadColumnWidth", "The column {1} has a width dBase cannot hold ({2}).",
     "A(z) {1} oszlop szélessége dBase-ben nem tárolható ({2})."},
    {ReasonTooShort, "ReasonTooShort", "the file is too short", "a fájl túl rövid"},
    {UnknownVersion, "UnknownVersion", "unknown version byte {1}", "ismeretlen a verzióbájtja: {1}"},
    {ReasonHeaderDamaged, "ReasonHeaderDamaged", "its header is damaged", "a fejléce sérült"},
    {ReasonNoColumns, "ReasonNoColumns", "it has no columns", "egy oszlopa sincs"},
    {ReasonColumnsLonger, "ReasonColumnsLonger", "its columns are longer than its records",
     "az oszlopai hosszabbak a rekordjainál"},
    {ReasonColumnNoWidth, "ReasonColumnNoWidth", "column {1} has no width", "a(z) {1} oszlop szélessége nulla"},
    {WhatNumber, "WhatNumber", "the number", "szám"},
    {WhatDate, "WhatDate", "the date", "dátum"},

    // --- index files
    {IndexMissing, "IndexMissing", "The index file {1} does not exist.", "A(z) {1} indexfájl nem létezik."},
    {IndexCannotOpen, "IndexCannotOpen", "Cannot open the index file {1}: {2}",
     "A(z) {1} indexfájl nem nyitható meg: {2}"},
    {IndexCannotRead, "IndexCannotRead", "Cannot read the index file {1}: {2}", "A(z) {1} indexfájl nem olvasható: {2}"},
    {IndexIsFolder, "IndexIsFolder", "{1} is a folder, not an index file.", "{1} egy mappa, nem indexfájl."},
    {IndexDamaged, "IndexDamaged", "The index file {1} is damaged: {2}.", "A(z) {1} indexfájl megsérült: {2}."},
    {IndexLevel7, "IndexLevel7", "The index file {1} is a dBase level 7 index, which this program does not read.",
     "A(z) {1} indexfájl 7-es szintű dBase index, ezt a program nem tudja olvasni."},
    {IndexNotOpen, "IndexNotOpen", "The index file {1} is not open.", "A(z) {1} indexfájl nincs megnyitva."},
    {IndexCannotWrite, "IndexCannotWrite", "Cannot write the index file {1}: {2}",
     "A(z) {1} indexfájlba nem lehet írni: {2}"},
    {IndexNotWritable, "IndexNotWritable", "The index file {1} is not open for writing.",
     "A(z) {1} indexfájl nincs írásra megnyitva."},
    {IndexWrongTags, "IndexWrongTags", "The index file {1}: keys for the wrong tags.",
     "A(z) {1} indexfájl: a kulcsok más indexcímkékhez tartoznak."},
    {IndexWrongKeyLength, "IndexWrongKeyLength", "The index file {1}: keys of the wrong length for tag {2}.",
     "A(z) {1} indexfájl: a(z) {2} indexcímke kulcsainak hossza hibás."},
    {IndexWrongOrder, "IndexWrongOrder", "The index file {1}: keys in the wrong order for tag {2}.",
     "A(z) {1} indexfájl: a(z) {2} indexcímke kulcsainak sorrendje hibás."},
    {IndexTagNotAddable, "IndexTagNotAddable", "The tag {1} cannot be added to the index file {2}.",
     "A(z) {1} indexcímke nem vehető fel a(z) {2} indexfájlba."},
    {IndexTagExists, "IndexTagExists", "The index file {1} has a tag {2} already.",
     "A(z) {1} indexfájlban már van {2} nevű indexcímke."},
    {IndexNoRoom, "IndexNoRoom", "The index file {1} has no room for another tag.",
     "A(z) {1} indexfájlban nincs hely újabb indexcímkének."},
    {IndexCannotCreate, "IndexCannotCreate", "Cannot create the index file {1}: {2}",
     "A(z) {1} indexfájl nem hozható létre: {2}"},
    {IndexCannotLock, "IndexCannotLock", "Cannot lock the index file {1}: {2}",
     "A(z) {1} tábla indexfájlja nem zárolható: {2}"},
    {IndexCannotSync, "IndexCannotSync", "Cannot write the index to the disk {1}: {2}",
     "A(z) {1} index nem menthető a lemezre: {2}"},
    {IndexNamedMissing, "IndexNamedMissing",
     "The table {1} names the index file {2}, which is missing: the table can be read but not changed.",
     "A(z) {1} tábla a(z) {2} indexfájlt használja, de az hiányzik: a tábla olvasható, de nem módosítható. Állítsa "
     "vissza az indexfájlt, vagy indexelje újra a táblát a számlázó programban."},
    {IndexReadOnlyTable, "IndexReadOnlyTable", "{1} The table {2} can be read but not changed.",
     "{1} A(z) {2} tábla olvasható, de nem módosítható."},
    {IndexTagNotKept, "IndexTagNotKept",
     "The table {1} cannot be changed: this program cannot keep its index tag {2} ({3}) up to date, because {4}.",
     "A(z) {1} tábla nem módosítható: a program nem tudja karbantartani a(z) {2} ({3}) indexcímkéjét, mert {4}."},
    {IndexTagNotMade, "IndexTagNotMade", "The index tag {1} ({2}) of {3} cannot be made: {4}.",
     "A(z) {3} tábla {1} ({2}) indexcímkéje nem hozható létre: {4}."},
    {IndexTagOtherExpression, "IndexTagOtherExpression", "The index tag {1} of {2} is on {3}, not on {4}.",
     "A(z) {2} tábla {1} indexcímkéjének kifejezése {3}, nem pedig {4}."},
    {DamagedEndsEarly, "DamagedEndsEarly", "it ends before its last block", "az utolsó blokkja előtt véget ér"},
    {DamagedShort, "DamagedShort", "it is shorter than its header", "rövidebb a fejlécénél"},
    {DamagedBlockSize, "DamagedBlockSize", "its block size is {1} bytes in {2} pages",
     "a blokkmérete {1} bájt {2} lapon"},
    {DamagedTagEntries, "DamagedTagEntries", "its tag entries are {1} bytes long",
     "az indexcímke-bejegyzései {1} bájtosak"},
    {DamagedTagCount, "DamagedTagCount", "it claims {1} tags", "{1} indexcímkét jelez"},
    {DamagedTagNoName, "DamagedTagNoName", "tag {1} has no name", "a(z) {1}. indexcímkének nincs neve"},
    {DamagedTagHeaderOutside, "DamagedTagHeaderOutside", "the header of tag {1} lies outside the file",
     "a(z) {1} indexcímke fejléce a fájlon kívülre esik"},
    {DamagedKeyType, "DamagedKeyType", "tag {1} has the unknown key type {2}",
     "a(z) {1} indexcímke kulcstípusa ismeretlen: {2}"},
    {DamagedKeyLength, "DamagedKeyLength", "tag {1} has keys of {2} bytes in entries of {3}",
     "a(z) {1} indexcímke {2} bájtos kulcsai {3} bájtos bejegyzésekben állnak"},
    {DamagedKeysPerBlock, "DamagedKeysPerBlock", "tag {1} claims {2} keys per block",
     "a(z) {1} indexcímke blokkonként {2} kulcsot jelez"},
    {DamagedPageOutside, "DamagedPageOutside", "tag {1} points at page {2}, outside the file",
     "a(z) {1} indexcímke a fájlon kívüli {2}. lapra mutat"},
    {DamagedPageTwice, "DamagedPageTwice", "tag {1} reaches page {2} twice",
     "a(z) {1} indexcímke kétszer jut el a(z) {2}. lapra"},
    {DamagedBlockKeys, "DamagedBlockKeys", "a block of tag {1} claims {2} keys",
     "a(z) {1} indexcímke egyik blokkja {2} kulcsot jelez"},
    {DamagedTooDeep, "DamagedTooDeep", "tag {1} is nested too deep", "a(z) {1} indexcímke fája túl mély"},
    {DamagedLeafDepths, "DamagedLeafDepths", "the leaves of tag {1} stand at different depths",
     "a(z) {1} indexcímke levelei különböző mélységben vannak"},
    {DamagedRecordZero, "DamagedRecordZero", "tag {1} holds a key of record 0",
     "a(z) {1} indexcímkében van egy 0. rekordra mutató kulcs"},
    {KeyNumbers, "KeyNumbers", "its keys are numbers", "a kulcsai számok"},
    {KeyDates, "KeyDates", "its keys are dates", "a kulcsai dátumok"},
    {KeyDescending, "KeyDescending", "it is descending", "csökkenő sorrendű"},
    {KeyUnique, "KeyUnique", "it keeps each key once", "minden kulcsot csak egyszer tart meg"},
    {KeyFilter, "KeyFilter", "it has a FOR condition", "szűrőfeltétele (FOR) van"},
    {KeyLengthDiffers, "KeyLengthDiffers", "its keys are {1} bytes long, its expression gives {2}",
     "a kulcsai {1} bájtosak, a kifejezése viszont {2} bájtot ad"},
    {KeyOtherThanColumns, "KeyOtherThanColumns", "it holds something other than column names, \"+\" and UPPER()",
     "az oszlopneveken, a „+” jelen és az UPPER() függvényen kívül mást is tartalmaz"},
    {KeyFunction, "KeyFunction", "it uses the function {1}()", "a(z) {1}() függvényt használja"},
    {KeyTooDeep, "KeyTooDeep", "it is nested too deep", "túl mélyen egymásba ágyazott"},
    {KeyBracket, "KeyBracket", "a bracket is not closed", "egy zárójele nincs lezárva"},
    {KeyNoColumn, "KeyNoColumn", "the table has no column {1}", "a táblában nincs {1} nevű oszlop"},
    {KeyNotCharacter, "KeyNotCharacter", "the column {1} is not a character column",
     "a(z) {1} oszlop nem karakteres típusú"},

    // --- texts and dates
    {EncodingNoCharacter, "EncodingNoCharacter", "{1} has no character in code page 852",
     "A(z) {1} karakter nem szerepel a 852-es kódlapon, ezért nem kerülhet a táblába: írja be más karakterrel"},
    {EncodingInvalidUtf8, "EncodingInvalidUtf8", "the text is not valid UTF-8 (byte {1})",
     "a szöveg nem érvényes UTF-8 kódolású ({1}. bájt)"},
    {DateNotValid, "DateNotValid", "'{1}' is not a valid date", "'{1}' is not a valid date", true},
    {ClockVariable, "ClockVariable",
     "The environment variable {1} ('{2}') names no day: give it as yyyy.mm.dd or unset it",
     "A(z) {1} környezeti változó ('{2}') nem nevez meg napot: adja meg éééé.hh.nn alakban, vagy törölje"},

    // --- the alias file
    {AliasLineNoEquals, "AliasLineNoEquals",
     "Line {1} of the alias file {2} has no \"=\": '{3}'. Each line is \"name = folder\"; \"#\" starts a comment",
     "A(z) {2} aliasfájl {1}. sorában nincs „=” jel: '{3}'. Minden sor „név = mappa” alakú, a „#” megjegyzést kezd. "
     "Javítsa ki a sort"},
    {AliasFileMissing, "AliasFileMissing",
     "The alias file {1} named in the environment variable PTGSZLAH_ALIASES does not exist. Create it with the line "
     "\"{2} = /folder/of/the/tables\", or unset PTGSZLAH_ALIASES",
     "A PTGSZLAH_ALIASES környezeti változóban megadott {1} aliasfájl nem létezik. Hozza létre ezzel a sorral: "
     "„{2} = /a/táblák/mappája”, vagy törölje a PTGSZLAH_ALIASES változót"},
    {AliasFileUnreadable, "AliasFileUnreadable", "The alias file {1} cannot be read",
     "A(z) {1} aliasfájl nem olvasható. Ellenőrizze, hogy a felhasználó olvashatja-e"},
    {AliasNotDefined, "AliasNotDefined",
     "The database alias '{1}' is not defined. Add the line \"{1} = /folder/of/the/tables\" to {2} (or name another "
     "alias file in the environment variable PTGSZLAH_ALIASES).",
     "A(z) '{1}' adatbázis-alias nincs megadva. Írja be a(z) {2} fájlba a „{1} = /a/táblák/mappája” sort (vagy adjon "
     "meg másik aliasfájlt a PTGSZLAH_ALIASES környezeti változóban)."},
    {AliasNoUserFile, "AliasNoUserFile",
     "The folder {1} cannot be remembered: there is no alias file of the user (neither XDG_CONFIG_HOME nor HOME is "
     "set). Add the line \"{2}\" to an alias file named in PTGSZLAH_ALIASES",
     "A(z) {1} mappa nem jegyezhető meg: a felhasználónak nincs aliasfájlja (sem az XDG_CONFIG_HOME, sem a HOME "
     "nincs beállítva). Írja be a(z) „{2}” sort egy aliasfájlba, és adja meg azt a PTGSZLAH_ALIASES változóban"},
    {AliasNoUserFileWindows, "AliasNoUserFileWindows",
     "The folder {1} cannot be remembered: there is no alias file of the user (APPDATA is set). Add the line \"{2}\" "
     "to an alias file named in PTGSZLAH_ALIASES",
     "A(z) {1} mappa nem jegyezhető meg: a felhasználónak nincs aliasfájlja (az APPDATA nincs beállítva). Írja be "
     "a(z) „{2}” sort egy aliasfájlba, és adja meg azt a PTGSZLAH_ALIASES változóban"},
    {AliasFolderNotWritable, "AliasFolderNotWritable",
     "The folder '{1}' cannot be written into the alias file {2}: an alias line cannot hold a \"#\", a line break, "
     "blanks at either end or a leading \"~\". Choose or rename the folder",
     "A(z) '{1}' mappa nem írható be a(z) {2} aliasfájlba: egy aliassorban nem lehet „#” jel, sortörés, a két végén "
     "szóköz, és nem kezdődhet „~” jellel. Válasszon másik mappát, vagy nevezze át"},
    {AliasCannotWrite, "AliasCannotWrite", "Cannot write the alias file {1} ({2}): {3}. The line \"{4}\" was not written",
     "A(z) {1} aliasfájl nem írható ({2}): {3}. A(z) „{4}” sor nem került bele"},
    {AliasNotSynced, "AliasNotSynced",
     "The alias file {1} was written, but its folder could not be synced to the disk: {2}. Check that the line "
     "\"{3}\" is in it",
     "A(z) {1} aliasfájl elkészült, de a mappáját nem sikerült a lemezre menteni: {2}. Ellenőrizze, hogy benne van-e "
     "a(z) „{3}” sor"},
    {AliasStepMakeFolder, "AliasStepMakeFolder", "making the folder {1}", "a(z) {1} mappa létrehozása"},
    {AliasStepTemporary, "AliasStepTemporary", "creating a temporary file beside it",
     "ideiglenes fájl létrehozása mellette"},
    {AliasStepMode, "AliasStepMode", "setting its mode", "a jogosultságainak beállítása"},
    {AliasStepWriting, "AliasStepWriting", "writing", "írás"},
    {AliasStepSyncing, "AliasStepSyncing", "syncing", "lemezre mentés"},
    {AliasStepClosing, "AliasStepClosing", "closing", "lezárás"},
    {AliasStepReplacing, "AliasStepReplacing", "replacing it", "a régi fájl cseréje"},

    // --- the invoices and the work table
    {InvoiceKod, "InvoiceKod", "{1} The invoice's KOD is {2}.", "{1} A számla KOD-ja: {2}."},
    {InvoiceValue, "InvoiceValue",
     "{1} The value comes from the invoice with KOD {2} (record {3}) of {4}: correct that invoice in the invoicing "
     "program, then try again.",
     "{1} Az érték a(z) {4} tábla {3}. rekordjából, a(z) {2} KOD-ú számlából származik: javítsa ki ezt a számlát a "
     "számlázó programban, majd próbálja újra."},
    {InvoiceAmountsTooLarge, "InvoiceAmountsTooLarge",
     "The amounts of the invoice with KOD {1} (record {2}) of {3} times its rate are too large for {4}: correct that "
     "invoice in the invoicing program, then try again.",
     "A(z) {3} tábla {2}. rekordjában álló, {1} KOD-ú számla összegei az árfolyammal szorozva túl nagyok a(z) {4} "
     "táblához: javítsa ki ezt a számlát a számlázó programban, majd próbálja újra."},

    // --- the document file: the file layer's error table, then the details
    {IoFileNotFound, "IoFileNotFound", "File not found", "File not found", true},
    {IoInvalidFilename, "IoInvalidFilename", "Invalid filename", "Invalid filename", true},
    {IoTooManyFiles, "IoTooManyFiles", "Too many open files", "Too many open files", true},
    {IoAccessDenied, "IoAccessDenied", "File access denied", "File access denied", true},
    {IoDiskFull, "IoDiskFull", "Disk full", "Disk full", true},
    {IoErrorNumber, "IoErrorNumber", "I/O error {1}", "I/O error {1}", true},
    {IoFailure, "IoFailure", "{1}. {2}", "{1}. {2}"},
    {IoDetail, "IoDetail", "{1}: {2}", "{1}: {2}"},
    {IoDetailDiskFull, "IoDetailDiskFull", "The disk is full. {1}: {2}",
     "Betelt a lemez, szabadítson fel helyet rajta. {1}: {2}"},
    {IoDetailQuota, "IoDetailQuota", "The disk quota is used up. {1}: {2}",
     "Elfogyott a lemezkvóta, szabadítson fel helyet. {1}: {2}"},
    {OutLookAt, "OutLookAt", "Cannot look at {1}", "A(z) {1} nem vizsgálható meg"},
    {OutSymlink, "OutSymlink", "{1} is a symbolic link; it is not replaced: name the file itself, or remove the link",
     "{1} szimbolikus link, ezért a program nem írja felül: adja meg magát a fájlt, vagy törölje a linket"},
    {OutSymlinkTo, "OutSymlinkTo",
     "{1} is a symbolic link to {2}; it is not replaced: name the file itself, or remove the link",
     "{1} szimbolikus link, amely ide mutat: {2}; a program nem írja felül: adja meg magát a fájlt, vagy törölje a "
     "linket"},
    {OutIsFolder, "OutIsFolder", "{1} is a folder, not a file: {2}", "{1} egy mappa, nem fájl: {2}"},
    {OutCharacterDevice, "OutCharacterDevice", "a character device", "karakteres eszköz"},
    {OutBlockDevice, "OutBlockDevice", "a block device", "blokkos eszköz"},
    {OutFifo, "OutFifo", "a FIFO", "FIFO"},
    {OutSocket, "OutSocket", "a socket", "socket"},
    {OutOtherKind, "OutOtherKind", "not a regular file", "ismeretlen fajtájú fájl"},
    {OutNotRegular, "OutNotRegular", "{1} is {2}, not a regular file; the document is written only as a regular file",
     "{1} {2}, nem közönséges fájl; a dokumentum csak közönséges fájlba írható. Adjon meg más fájlnevet"},
    {OutReadOnly, "OutReadOnly",
     "{1} is read-only; the earlier document stays as it was (make it writable to replace it)",
     "{1} csak olvasható, ezért a korábbi dokumentum változatlan marad (tegye írhatóvá, ha le akarja cserélni)"},
    {OutMayNotWrite, "OutMayNotWrite", "This user may not write {1}", "Ez a felhasználó nem írhatja: {1}"},
    {OutNameEmpty, "OutNameEmpty",
     "The file name is empty ({1}): give the document a name, such as ptgszlah.xml",
     "A fájlnév üres ({1}): adjon nevet a dokumentumnak, például ptgszlah.xml"},
    {OutNameIsFolder, "OutNameIsFolder",
     "{1} names a folder, not a file: give the document a name, such as ptgszlah.xml",
     "{1} mappát jelöl, nem fájlt: adjon nevet a dokumentumnak, például ptgszlah.xml"},
    {OutFolderMissing, "OutFolderMissing", "The folder {1} does not exist", "A(z) {1} mappa nem létezik"},
    {OutFolderUnusable, "OutFolderUnusable", "The folder {1} cannot be used", "A(z) {1} mappa nem használható"},
    {OutNotFolder, "OutNotFolder", "{1} is not a folder", "{1} nem mappa"},
    {OutCannotCreate, "OutCannotCreate", "Cannot create a file in the folder {1}",
     "Nem hozható létre fájl a(z) {1} mappában"},
    {OutCannotLock, "OutCannotLock", "Cannot lock the temporary document in the folder {1}",
     "Az ideiglenes dokumentum nem zárolható a(z) {1} mappában"},
    {OutCannotKeep, "OutCannotKeep", "Cannot keep a temporary document in the folder {1}",
     "Nem sikerült ideiglenes dokumentumot tartani a(z) {1} mappában"},
    {OutCannotSetMode, "OutCannotSetMode", "Cannot set the mode of a new file in the folder {1}",
     "Nem állíthatók be egy új fájl jogosultságai a(z) {1} mappában"},
    {OutCannotWrite, "OutCannotWrite", "Cannot write {1}", "A(z) {1} fájl nem írható"},
    {OutCannotSync, "OutCannotSync", "Cannot write {1} to the disk", "A(z) {1} fájl nem menthető a lemezre"},
    {OutCannotRename, "OutCannotRename", "Cannot give the document the name {1}",
     "A dokumentum nem kaphatja meg a(z) {1} nevet"},
    {OutFolderNotSynced, "OutFolderNotSynced",
     "The document {1} was written, but the folder {2} could not be synced to the disk, so a power cut could still "
     "lose it",
     "A(z) {1} dokumentum elkészült, de a(z) {2} mappát nem sikerült a lemezre menteni, így egy áramszünet még "
     "elveszítheti"},
    {ExportFolderNotMade, "ExportFolderNotMade", "The folder {1} cannot be made",
     "A(z) {1} mappa nem hozható létre"},
    {ExportFolderParentMissing, "ExportFolderParentMissing",
     "The folder {1} cannot be made (only its last level is made, and its parent folder does not exist)",
     "A(z) {1} mappa nem hozható létre (a program csak a mappa utolsó szintjét hozza létre, a szülőmappája pedig nem "
     "létezik, ezt előbb hozza létre)"},
    {ExportRunning, "ExportRunning", "An export is already running. Wait until it is finished.",
     "Már fut egy adatfeladás. Várja meg, amíg befejeződik."},
    {GrossTotalTooLarge, "GrossTotalTooLarge", "The gross total of the document does not fit a 64-bit number.",
     "A dokumentum bruttó végösszege nem fér el egy 64 bites számban. Ellenőrizze a számlák összegét a számlázó "
     "programban."},

    // --- the windows' tables
    {DatasetClosed, "DatasetClosed", "Cannot perform this operation on a closed dataset",
     "A művelet nem végezhető el, mert a tábla nincs megnyitva"},
    {DatasetReadOnly, "DatasetReadOnly", "Cannot modify a read-only dataset",
     "A tábla csak olvasható, ezért nem módosítható"},
    {DatasetEmpty, "DatasetEmpty", "Cannot perform this operation on an empty dataset",
     "A művelet nem végezhető el, mert a tábla üres"},
};

// Checks that entry i of the catalogue carries the id whose numeric value is i. messageEntry finds
// an entry by casting the id to an index and never searches, so an entry left out, listed twice or
// moved would make every later id render the wrong text.
constexpr bool inIdOrder() {
  for (size_t i = 0; i < std::size(kCatalogue); ++i)
    if (static_cast<size_t>(kCatalogue[i].id) != i) return false;
  // The loop only looks at entries that are present. This count check also catches entries missing
  // from the end, where the ids up to that point would still match their positions; it equals
  // MsgId::kCount only when every id has exactly one entry.
  return std::size(kCatalogue) == static_cast<size_t>(MsgId::kCount);
}
// Evaluated at compile time, so a catalogue out of step with MsgId stops the build rather than
// showing wrong messages at run time.
static_assert(inIdOrder(), "the catalogue lists every message once, in the order of MsgId");

// The operating system's errors in Hungarian, by errno (the Windows build
// maps its errors to these numbers too).
struct OsText {
  // The errno value that hungarianOsError compares with ==. The first matching row wins.
  int err;
  const char* hungarian;
};
// Looked up linearly. EDQUOT and ESTALE are listed only where the platform's <cerrno> defines
// them, so the set of numbers this table covers, and what osErrorsWithText reports, depends on the
// platform.
constexpr OsText kOsTexts[] = {
    {EPERM, "a művelet nem engedélyezett"},
    {ENOENT, "nincs ilyen fájl vagy mappa"},
    {EIO, "bemeneti/kimeneti hiba (lemez- vagy eszközhiba)"},
    {ENXIO, "nincs ilyen eszköz vagy cím"},
    {EBADF, "érvénytelen fájlleíró"},
    {EAGAIN, "az erőforrás átmenetileg nem érhető el"},
    {ENOMEM, "nincs elég memória"},
    {EACCES, "nincs hozzá jogosultság"},
    {EBUSY, "az eszköz vagy az erőforrás foglalt"},
    {EEXIST, "a fájl már létezik"},
    {EXDEV, "a két hely különböző eszközön van"},
    {ENODEV, "nincs ilyen eszköz"},
    {ENOTDIR, "az útvonal egyik tagja nem mappa"},
    {EISDIR, "ez egy mappa"},
    {EINVAL, "érvénytelen paraméter"},
    {ENFILE, "túl sok a megnyitott fájl a rendszerben"},
    {EMFILE, "túl sok a megnyitott fájl"},
    {ETXTBSY, "a fájl foglalt"},
    {EFBIG, "a fájl túl nagy"},
    {ENOSPC, "nincs több hely az eszközön"},
    {ESPIPE, "érvénytelen pozicionálás"},
    {EROFS, "csak olvasható fájlrendszer"},
    {EMLINK, "túl sok a hivatkozás"},
    {ENAMETOOLONG, "a fájlnév túl hosszú"},
    {ENOLCK, "nem áll rendelkezésre zár"},
    {ENOSYS, "a művelet nem támogatott"},
    {ENOTEMPTY, "a mappa nem üres"},
    {ELOOP, "túl sok szimbolikus link egymás után"},
    {EINTR, "a műveletet megszakították"},
    {EOVERFLOW, "az érték túl nagy az adattípushoz"},
    {ENOTSUP, "a művelet nem támogatott"},
#ifdef EDQUOT
    {EDQUOT, "elfogyott a lemezkvóta"},
#endif
#ifdef ESTALE
    {ESTALE, "a hálózati fájlhivatkozás elavult"},
#endif
};

// The first letter in lower case (when the second is a small letter: "KOD"
// and "U+0151" stay), the full stops at the end dropped: a message read on inside a
// sentence.
std::string asClause(std::string s, Language language) {
  while (!s.empty() && s.back() == '.') s.pop_back();
  // Decides whether the second character shows the first letter to be a capital at the start of an
  // ordinary word. In English only ASCII a-z counts. In Hungarian any byte of 0x80 or above counts
  // too, because every accented letter in UTF-8 starts with such a byte (á is 0xC3 0xA1), and so
  // does '(', so that "A(z) ..." becomes "a(z) ...".
  const auto small = [&](char c) {
    if (c >= 'a' && c <= 'z') return true;
    // Hungarian: an accented small letter, and "A(z) ..."
    return language == Language::Hungarian && (static_cast<unsigned char>(c) >= 0x80 || c == '(');
  };
  // Only an ASCII capital can be lowered here. "The table X" becomes "the table X". "KOD" stays,
  // because 'O' is not small, and so does "U+0151", because '+' is not. When this case does not
  // apply, English text is returned as it stands; only Hungarian text goes on to the two-byte
  // capitals below.
  if (s.size() >= 2 && s[0] >= 'A' && s[0] <= 'Z' && small(s[1])) {
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  } else if (language == Language::English) {
  } else if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xC3) {
    // Á É Í Ó Ö Ú Ü (U+00C0..U+00DE) are 0xC3 0x80..0x9E; lower case adds 0x20.
    const auto b = static_cast<unsigned char>(s[1]);
    // The lead byte 0xC3 is kept and only the second byte changes: É is 0xC3 0x89 and é is 0xC3
    // 0xA9. 0x97 is skipped because 0xC3 0x97 is U+00D7, the multiplication sign, which is not a
    // letter. The size test of at least 3 leaves a string holding only the two-byte letter
    // unchanged.
    if (b >= 0x80 && b <= 0x9E && b != 0x97) s[1] = static_cast<char>(b + 0x20);
  } else if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xC5) {
    // Ő Ű (U+0150, U+0170) are 0xC5 0x90 and 0xC5 0xB0; their small letters follow them.
    const auto b = static_cast<unsigned char>(s[1]);
    // Only Ő (0xC5 0x90 to 0xC5 0x91, ő) and Ű (0xC5 0xB0 to 0xC5 0xB1, ű) are handled under this
    // lead byte. Other two-byte letters starting with 0xC5 are left as they are.
    if (b == 0x90 || b == 0xB0) s[1] = static_cast<char>(b + 1);
  }
  // The string is returned with its trailing full stops removed even when no letter was lowered.
  // "Cannot read the table X: it is damaged." becomes "cannot read the table X: it is damaged".
  return s;
}

}  // namespace

// The span covers the whole array in MsgId order, so a caller can index it by id or go through
// every entry, for example to check each template's arguments.
std::span<const MessageEntry> messageCatalogue() { return kCatalogue; }

// The lookup is a plain array index, with no search.
const MessageEntry& messageEntry(MsgId id) {
  const auto i = static_cast<size_t>(id);
  // An id outside the catalogue falls back to entry 0 (Verbatim, "{1}"), which shows just its
  // first argument. This is never an out-of-range read.
  return i < std::size(kCatalogue) ? kCatalogue[i] : kCatalogue[0];
}

// A linear search of kOsTexts. An errno with no row gets a generic text that keeps the number: err
// 123 gives "rendszerhiba (123. számú)".
std::string hungarianOsError(int err) {
  for (const OsText& t : kOsTexts)
    if (t.err == err) return t.hungarian;
  return "rendszerhiba (" + std::to_string(err) + ". számú)";
}

// Lists the errno values that have a Hungarian text, in table order.
std::span<const int> osErrorsWithText() {
  // Built once, on the first call; a function-local static is initialised thread-safely. The
  // returned span then stays valid for the rest of the program.
  static const std::vector<int> errs = [] {
    std::vector<int> v;
    for (const OsText& t : kOsTexts) v.push_back(t.err);
    return v;
  }();
  return errs;
}

// The nested message is held through a shared_ptr to const. Copies of this argument share one
// nested Message, and the const keeps it from being changed through any copy.
MessageArg::MessageArg(Message m) : kind_(Kind::Nested), nested_(std::make_shared<const Message>(std::move(m))) {}

// Marks the nested message as a clause, so that render passes its text through asClause. A message
// that is a sentence on its own, starting with a capital and ending with a full stop, can then
// stand in the middle of another.
MessageArg MessageArg::clause(Message m) {
  MessageArg a(std::move(m));
  a.clause_ = true;
  return a;
}

// Each kind renders in the language it is given, so a whole message tree comes out in one
// language.
std::string MessageArg::render(Language language) const {
  switch (kind_) {
    case Kind::Text: return text_;
    // English errno texts are whatever the C library's strerror returns, while Hungarian ones come
    // from kOsTexts. The two languages can therefore word the same error differently.
    case Kind::Os: return language == Language::English ? std::string(std::strerror(err_)) : hungarianOsError(err_);
    case Kind::Nested: {
      std::string s = nested_->render(language);
      // The nested message is rendered first, recursively, and only its finished text is turned
      // into a clause. Any arguments inside it have already been substituted by then.
      return clause_ ? ptg::asClause(std::move(s), language) : s;
    }
  }
  // Reached only if kind_ holds a value outside the enumeration. It keeps every path of the
  // function returning a string.
  return text_;
}

// Prefixes a message with the part of the program it came from, using the Component template "{1}:
// {2}". For example, component "export" and a message rendering as "Disk full" give "export: Disk
// full". An empty component adds nothing and returns the message as it was.
Message Message::withComponent(const std::string& component, Message message) {
  if (component.empty()) return message;
  return Message(MsgId::Component, {component, std::move(message)});
}

const Message& Message::withoutComponent() const {
  // Undoes one level of withComponent, and only when the second argument really is a nested
  // Message; otherwise the message itself is returned. The result refers into this message's
  // arguments, so it stays valid only as long as this Message does.
  if (id_ == MsgId::Component && args_.size() == 2 && args_[1].nested()) return *args_[1].nested();
  return *this;
}

// Every argument is rendered, even when the template does not use it. The texts are collected in
// argument order, so text k fills placeholder {k+1}.
std::string Message::render(Language language) const {
  const MessageEntry& e = messageEntry(id_);
  std::vector<std::string> texts;
  texts.reserve(args_.size());
  for (const MessageArg& a : args_) texts.push_back(a.render(language));
  // Entries that carry true after their texts give the same English text in both languages, as
  // DateNotValid and the Io error names do.
  return fillTemplate(language == Language::English ? e.english : e.hungarian, texts);
}

// Recognises only a single digit between braces, {1} to {9}. "{0}", "{10}" and a lone "{" are
// copied literally. For example, "{1}: {2}" with the arguments {"a"} gives "a: ", because a
// placeholder with no argument turns into nothing, and arguments beyond the template's
// placeholders are ignored.
std::string fillTemplate(std::string_view pattern, const std::vector<std::string>& args) {
  std::string out;
  // The extra 64 bytes only reserve room for the substituted texts; a longer result grows the
  // string as usual.
  out.reserve(pattern.size() + 64);
  for (size_t i = 0; i < pattern.size(); ++i) {
    // The test i + 2 < size checks that the closing brace lies inside the pattern before it is
    // read. A "{1" at the very end is therefore copied literally and never read past.
    if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9' &&
        pattern[i + 2] == '}') {
      // Converts the 1-based digit of the placeholder to a 0-based index into args: {1} is
      // args[0].
      const auto n = static_cast<size_t>(pattern[i + 1] - '1');
      if (n < args.size()) out += args[n];
      // Together with the loop's own increment, this skips all three characters of the
      // placeholder.
      i += 2;
      continue;
    }
    out += pattern[i];
  }
  return out;
}

// Returns the placeholder numbers the pattern uses, each once and sorted, recognised by the same
// rule as fillTemplate. For example, "{2} of {1}, {2}" gives {1, 2}, and a pattern with no
// placeholders gives an empty vector.
std::vector<int> templateArguments(std::string_view pattern) {
  std::vector<int> out;
  // The bound i + 2 < size stops the scan where a full "{n}" can no longer fit, so the pattern is
  // never read past its end.
  for (size_t i = 0; i + 2 < pattern.size(); ++i)
    if (pattern[i] == '{' && pattern[i + 1] >= '1' && pattern[i + 1] <= '9' && pattern[i + 2] == '}') {
      // Records the number as written, 1-based, not the 0-based index fillTemplate converts it to.
      const int n = pattern[i + 1] - '0';
      // Skips a number already recorded, so a placeholder used twice in one template appears only
      // once.
      if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace ptg
