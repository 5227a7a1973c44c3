-- What a fresh install needs: the catalogue of staff action codes, the
-- run-time settings with values that let a first exam run, and the religions.
-- Loading this file again adds what is missing and changes nothing already
-- there, so a value staff have edited stays as they left it.

-- Catalogue of staff action codes (table menus): one row per action code that
-- guards a staff route; the title says what the code allows. "order" only
-- sorts the catalogue.

INSERT INTO menus (code, title, "order") VALUES
    ('0001A', 'Lihat peserta', 10),
    ('0001B', 'Tambah peserta', 20),
    ('0001C', 'Impor peserta dari Excel', 30),
    ('0001D', 'Ubah peserta', 40),
    ('0001E', 'Hapus peserta', 50),
    ('0001F', 'Unggah foto peserta', 60),
    ('0001G', 'Aktifkan peserta', 70),
    ('0001H', 'Blokir peserta', 80),
    ('0001I', 'Buat ulang kata sandi peserta', 90),
    ('0002A', 'Lihat daftar menu', 100),
    ('0003A', 'Lihat menu peran', 110),
    ('0003B', 'Simpan menu peran', 120),
    ('0004A', 'Lihat kelompok', 130),
    ('0004B', 'Tambah kelompok', 140),
    ('0004C', 'Hapus kelompok', 150),
    ('0004D', 'Ubah kelompok', 160),
    ('0005A', 'Lihat mata pelajaran', 170),
    ('0005B', 'Tambah mata pelajaran', 180),
    ('0005C', 'Ubah mata pelajaran', 190),
    ('0005D', 'Hapus mata pelajaran', 200),
    ('0005E', 'Impor mata pelajaran dari Excel', 210),
    ('0006B', 'Tambah jurusan', 220),
    ('0006C', 'Hapus jurusan', 230),
    ('0006D', 'Ubah jurusan', 240),
    ('0007A', 'Lihat pengguna', 250),
    ('0007B', 'Tambah dan impor pengguna', 260),
    ('0007C', 'Hapus pengguna', 270),
    ('0007D', 'Ubah pengguna', 280),
    ('0009A', 'Lihat kompetensi', 290),
    ('0009B', 'Tambah dan impor kompetensi', 300),
    ('0009C', 'Hapus kompetensi', 310),
    ('0009D', 'Tambah butir kompetensi', 320),
    ('0009E', 'Ubah dan tukar urutan butir kompetensi', 330),
    ('0009F', 'Hapus butir kompetensi', 340),
    ('0009G', 'Ubah kompetensi', 350),
    ('0010A', 'Lihat bank soal', 360),
    ('0010B', 'Tambah bank soal dan tempel soal', 370),
    ('0010C', 'Ubah dan alihkan bank soal', 380),
    ('0010D', 'Hapus bank soal', 390),
    ('0010E', 'Lihat soal', 400),
    ('0010F', 'Duplikasi bank soal', 410),
    ('0010G', 'Kunci dan buka kunci bank soal', 420),
    ('0010H', 'Tambah soal dan buat soal dengan AI', 430),
    ('0010I', 'Ubah soal dan urutan soal', 440),
    ('0010J', 'Hapus soal', 450),
    ('0010K', 'Impor soal dari dokumen', 460),
    ('0010L', 'Tambah materi pendukung bank soal', 470),
    ('0010M', 'Hapus materi pendukung bank soal', 480),
    ('0010N', 'Cadangkan bank soal', 490),
    ('0010O', 'Pulihkan bank soal', 500),
    ('0011A', 'Lihat jadwal ujian dan kelola peserta khusus', 510),
    ('0011B', 'Tambah dan duplikasi jadwal ujian', 520),
    ('0011C', 'Ubah jadwal ujian, status, sesi dan pemilik', 530),
    ('0011D', 'Hapus jadwal ujian', 540),
    ('0011E', 'Jeda jadwal ujian', 550),
    ('0011F', 'Lanjutkan jadwal ujian', 560),
    ('0012A', 'Lihat token ujian', 570),
    ('0012B', 'Buat token ujian', 580),
    ('0014A', 'Lihat peserta yang mengikuti ujian', 590),
    ('0014B', 'Reset ujian peserta', 600),
    ('0014C', 'Selesaikan ujian peserta', 610),
    ('0015A', 'Lihat dan reset login peserta', 620),
    ('0016A', 'Lihat antrean koreksi', 630),
    ('0016B', 'Koreksi jawaban peserta', 640),
    ('0016C', 'Lihat detail koreksi', 650),
    ('0017A', 'Lihat hasil ujian', 660),
    ('0018A', 'Lihat ringkasan bank soal', 670),
    ('0018B', 'Lihat detail dan unduh ringkasan bank soal', 680),
    ('0018C', 'Buat ringkasan bank soal', 690),
    ('0019A', 'Lihat leger nilai peserta', 700),
    ('0021A', 'Lihat event ujian', 710),
    ('0021B', 'Tambah event ujian', 720),
    ('0021C', 'Ubah event ujian', 730),
    ('0021D', 'Hapus event ujian', 740),
    ('0021E', 'Lihat jadwal sesi', 750),
    ('0021F', 'Cetak kartu peserta', 760),
    ('0021G', 'Tambah jadwal sesi', 770),
    ('0021H', 'Hapus jadwal sesi', 780),
    ('0021I', 'Salin sesi bawaan peserta', 790),
    ('0021J', 'Impor jadwal sesi dari Excel', 800),
    ('0021K', 'Lihat anggota ruangan', 810),
    ('0021L', 'Impor ruangan dari Excel', 820),
    ('0021M', 'Hapus anggota ruangan', 830),
    ('0021N', 'Ubah ruangan', 840),
    ('0022A', 'Lihat anggota kelompok', 850),
    ('0022B', 'Tambah anggota kelompok', 860),
    ('0022C', 'Hapus anggota kelompok', 870),
    ('0022D', 'Impor anggota kelompok dari Excel', 880),
    ('0023A', 'Kelola dan pulihkan cadangan data', 890),
    ('0023B', 'Buat cadangan data dan hapus data ujian', 900),
    ('0024A', 'Verifikasi perangkat ujian', 910),
    ('0025A', 'Lihat pintasan', 920),
    ('0025B', 'Tambah pintasan', 930),
    ('0025C', 'Hapus pintasan', 940)
ON CONFLICT (code) DO NOTHING;

-- Run-time settings. The program only updates rows that exist, so every code
-- it reads has a row here. The two secrets, SECRET_ZUX_BROWSER and
-- SECRET_ZUX_LOGOUT, are not here: scripts/prepare_db gives each install its
-- own random values, as it does the first staff password.
INSERT INTO settings (code, value) VALUES
    -- Seconds an exam token stays valid after staff make it.
    ('TOKEN_EXPIRED', '900'),
    -- "Y": a participant already signed in cannot sign in again until staff
    -- reset the login.
    ('LOGIN_ONCE_ATIME', 'N'),
    -- "Y": a device signs in only after staff verified it the same day.
    ('VERIFIED_DEVICE', 'N'),
    -- Allowed-client rules as a JSON list; an empty list allows every client.
    ('BROWSER_ALLOW_TYPE', '[]'),
    -- "00": logging out during a running exam needs SECRET_ZUX_LOGOUT.
    ('SECRET_ZUX_LOGOUT_ACTIVE', '01'),
    -- "Y": a participant who leaves the exam window MAX_COUNTER_OUT times is
    -- blocked.
    ('AUTO_BLOCK', 'N'),
    ('MAX_COUNTER_OUT', '3'),
    -- Shown by the front ends.
    ('INSTANT_NAME', ''),
    ('INSTANT_CITY', ''),
    ('INSTANT_LOGO_1712LGX', ''),
    ('INSTANT_KOP_1712LGX', ''),
    ('EXAM_TEXT_WELCOME_PARSEDXX88', ''),
    ('EXAM_TEXT_FINISH_PARSEDXX88', ''),
    ('EXAM_THEME', 'default')
ON CONFLICT (code) DO NOTHING;

-- The six religions recognised in Indonesia, by the codes that participant
-- workbooks name in their religion column. The ids are the same on every
-- install, so participants restored from another install's backup (which
-- carries participants but not religions) still name their religion. A code
-- that is already present is left alone, whatever its id.
INSERT INTO agamas (id, kode, nama, created_at, updated_at)
SELECT v.id, v.kode, v.nama, now() AT TIME ZONE 'utc', NULL
FROM (VALUES
    ('6f1c2a10-0001-4a61-9c3e-000000000001', 'ISL', 'Islam'),
    ('6f1c2a10-0002-4a61-9c3e-000000000002', 'KRI', 'Kristen'),
    ('6f1c2a10-0003-4a61-9c3e-000000000003', 'KAT', 'Katolik'),
    ('6f1c2a10-0004-4a61-9c3e-000000000004', 'HIN', 'Hindu'),
    ('6f1c2a10-0005-4a61-9c3e-000000000005', 'BUD', 'Buddha'),
    ('6f1c2a10-0006-4a61-9c3e-000000000006', 'KHC', 'Khonghucu')
) AS v(id, kode, nama)
WHERE NOT EXISTS (SELECT 1 FROM agamas a WHERE a.kode = v.kode)
ON CONFLICT (id) DO NOTHING;
