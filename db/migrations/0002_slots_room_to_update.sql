-- An answer slot is written again and again while its exam runs: each answer
-- given, then its score when the attempt finishes, every slot of the attempt
-- in one transaction. Kept half empty, a page has room for a new version of
-- each of its slots, so each of those writes stays on its page (a heap-only
-- update) and none of the table's six indexes takes a new entry. Packed full,
-- nearly every score written at the finish wrote every index as well: most of
-- the database's work at the end of an exam. Pages written before this keep
-- their layout until they are rewritten.
ALTER TABLE jawaban_pesertas SET (fillfactor = 50);
