-- Role menus of a fresh install (loaded by scripts/run when role_menus is empty).
-- EVIL holds every action code; OPRA runs the school's exams without managing
-- staff accounts, role menus or backups; EVAL (teachers) author question
-- banks (lists and changes are scoped to their own), correct and report
-- results.
INSERT INTO role_menus (role_code, menu_code)
SELECT 'EVIL', code FROM menus ORDER BY "order";

INSERT INTO role_menus (role_code, menu_code)
SELECT 'OPRA', code FROM menus
WHERE code NOT IN ('0003B', '0007B', '0007C', '0007D', '0023A', '0023B')
ORDER BY "order";

INSERT INTO role_menus (role_code, menu_code)
SELECT 'EVAL', code FROM menus
WHERE code IN ('0005A', '0009A', '0009B', '0009C', '0009D', '0009E', '0009F', '0009G',
               '0010A', '0010B', '0010C', '0010D', '0010E', '0010F', '0010G', '0010H',
               '0010I', '0010J', '0010K', '0010L', '0010M', '0010N', '0010O',
               '0016A', '0016B', '0016C', '0017A', '0018A', '0018B', '0018C', '0019A',
               '0025A', '0025B', '0025C')
ORDER BY "order";
